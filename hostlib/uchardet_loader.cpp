// uchardet, loaded the first time a guess needs it: a run that names its character set
// never loads it, nor the C++ runtime that it needs. Its functions are defined here under
// their own names, kept inside the library by its version script, and forward to
// libuchardet.so.0. Where it cannot be loaded, uchardet_new gives null, which the guess
// reads as "no detector" and answers without it.
#include <dlfcn.h>
#include <uchardet.h>

namespace {

struct UchardetFunctions {
    decltype(&::uchardet_new) New = nullptr;
    decltype(&::uchardet_delete) Delete = nullptr;
    decltype(&::uchardet_handle_data) HandleData = nullptr;
    decltype(&::uchardet_data_end) DataEnd = nullptr;
    decltype(&::uchardet_reset) Reset = nullptr;
    decltype(&::uchardet_get_charset) GetCharset = nullptr;
    bool Loaded = false;
};

template <typename Function>
void LookUp(void *library, const char *name, Function *function, bool *complete)
{
    *function = reinterpret_cast<Function>(dlsym(library, name));
    *complete = *complete && *function != nullptr;
}

UchardetFunctions Load()
{
    UchardetFunctions functions;
    void *library = dlopen("libuchardet.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return functions;
    }
    bool complete = true;
    LookUp(library, "uchardet_new", &functions.New, &complete);
    LookUp(library, "uchardet_delete", &functions.Delete, &complete);
    LookUp(library, "uchardet_handle_data", &functions.HandleData, &complete);
    LookUp(library, "uchardet_data_end", &functions.DataEnd, &complete);
    LookUp(library, "uchardet_reset", &functions.Reset, &complete);
    LookUp(library, "uchardet_get_charset", &functions.GetCharset, &complete);
    functions.Loaded = complete;
    return functions;
}

// Loaded once a process, on the first call; only read after that.
const UchardetFunctions &Uchardet()
{
    static const UchardetFunctions functions = Load();
    return functions;
}

}  // namespace

// A detector exists only when the library is loaded: the others are called with one.
extern "C" uchardet_t uchardet_new()
{
    return Uchardet().Loaded ? Uchardet().New() : nullptr;
}

extern "C" void uchardet_delete(uchardet_t ud)
{
    if (ud != nullptr) {
        Uchardet().Delete(ud);
    }
}

extern "C" int uchardet_handle_data(uchardet_t ud, const char *data, size_t len)
{
    return Uchardet().HandleData(ud, data, len);
}

extern "C" void uchardet_data_end(uchardet_t ud)
{
    Uchardet().DataEnd(ud);
}

extern "C" void uchardet_reset(uchardet_t ud)
{
    Uchardet().Reset(ud);
}

extern "C" const char *uchardet_get_charset(uchardet_t ud)
{
    return Uchardet().GetCharset(ud);
}
