#!/usr/bin/env bash
# Installs what the build, the demo and the tests need on a fresh Debian machine. Does
# nothing when everything is already there.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v nm >/dev/null || need+=(binutils)
command -v ld.lld >/dev/null || need+=(lld)  # links the filter (its exports, and nothing else)
command -v pkg-config >/dev/null || need+=(pkg-config)
command -v make >/dev/null || need+=(make)
[ -x /usr/bin/python3 ] || need+=(python3)
# The Python binding's tests and the batch on Dask, run by Debian's own interpreter.
/usr/bin/python3 -c 'import pytest' 2>/dev/null || need+=(python3-pytest)
/usr/bin/python3 -c 'import distributed' 2>/dev/null || need+=(python3-distributed)
# The check of the Python files for undefined names.
/usr/bin/python3 -c 'import pyflakes' 2>/dev/null || need+=(python3-pyflakes)
# The headers of the package's C module (its str and Segments).
[ -f "$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_paths()["include"])')/Python.h" ] ||
  need+=(python3-dev)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -f /usr/include/unicode/ucnv.h ] || need+=(libicu-dev)
[ -f /usr/include/uchardet/uchardet.h ] || need+=(libuchardet-dev)
# The fuzzers and their coverage: clang with its fuzzing runtime, llvm-profdata, llvm-cov.
command -v clang++ >/dev/null || need+=(clang)
command -v llvm-cov >/dev/null || need+=(llvm)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
  need+=(libclang-rt-dev)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing: ${need[*]}; install them (apt-get install ${need[*]}) or run as root" >&2
    exit 1
  fi
  apt-get update
  # Only what each package depends on: python3-distributed alone recommends pandas, numpy,
  # scipy, matplotlib, numba and some three hundred more packages that nothing here uses.
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
fi
