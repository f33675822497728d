// libcurl is opened when the first request is made, not when the program
// starts: linked in, it and the TLS, Kerberos and LDAP libraries it pulls in
// cost every start about 6 ms and 400 page faults before main, for requests
// that all come later. The functions below stand in for the libcurl
// functions of the same names the program calls and hand each call on to the
// library, opened once. Where it cannot be opened, curl_global_init fails,
// which the request routines report as no HTTP service.
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <type_traits>

namespace {

// Each member has the type of the libcurl function it stands for.
struct CurlApi {
    decltype(&::curl_global_init) globalInit;
    decltype(&::curl_easy_init) easyInit;
    decltype(&::curl_easy_setopt) easySetopt;
    decltype(&::curl_easy_getinfo) easyGetinfo;
    decltype(&::curl_easy_perform) easyPerform;
    decltype(&::curl_easy_cleanup) easyCleanup;
    decltype(&::curl_slist_append) slistAppend;
    decltype(&::curl_slist_free_all) slistFreeAll;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) urlCleanup;
    decltype(&::curl_url_set) urlSet;
    decltype(&::curl_url_get) urlGet;
    decltype(&::curl_free) free;
};

// The library's functions, or null when it is missing or lacks one. Opened
// once (thread-safe static), never closed.
const CurlApi* curlApi() {
    static const CurlApi* const api = []() -> const CurlApi* {
        void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        static CurlApi loaded;
        bool complete = true;
        const auto bind = [&](auto& fn, const char* name) {
            void* symbol = dlsym(lib, name);
            complete = complete && symbol;
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(symbol);
        };
        bind(loaded.globalInit, "curl_global_init");
        bind(loaded.easyInit, "curl_easy_init");
        bind(loaded.easySetopt, "curl_easy_setopt");
        bind(loaded.easyGetinfo, "curl_easy_getinfo");
        bind(loaded.easyPerform, "curl_easy_perform");
        bind(loaded.easyCleanup, "curl_easy_cleanup");
        bind(loaded.slistAppend, "curl_slist_append");
        bind(loaded.slistFreeAll, "curl_slist_free_all");
        bind(loaded.url, "curl_url");
        bind(loaded.urlCleanup, "curl_url_cleanup");
        bind(loaded.urlSet, "curl_url_set");
        bind(loaded.urlGet, "curl_url_get");
        bind(loaded.free, "curl_free");
        return complete ? &loaded : nullptr;
    }();
    return api;
}

}  // namespace

// Every handle and list comes from the library once curl_global_init has
// succeeded, so the functions that take one find it loaded.

CURLcode curl_global_init(long flags) {
    const CurlApi* api = curlApi();
    return api ? api->globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const CurlApi* api = curlApi();
    return api ? api->easyInit() : nullptr;
}

// The option's number tells the type of its one argument, as in libcurl.
CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    const CurlApi* api = curlApi();
    if (!api) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        rc = api->easySetopt(curl, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        rc = api->easySetopt(curl, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using Callback = void (*)();
        rc = api->easySetopt(curl, option, va_arg(args, Callback));
    } else if (option < CURLOPTTYPE_BLOB) {
        rc = api->easySetopt(curl, option, va_arg(args, curl_off_t));
    } else {
        rc = api->easySetopt(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return rc;
}

// Every piece of information is written through one pointer.
CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
    const CurlApi* api = curlApi();
    if (!api) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return api->easyGetinfo(curl, info, out);
}

CURLcode curl_easy_perform(CURL* curl) {
    const CurlApi* api = curlApi();
    return api ? api->easyPerform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
    if (const CurlApi* api = curlApi()) api->easyCleanup(curl);
}

curl_slist* curl_slist_append(curl_slist* list, const char* line) {
    const CurlApi* api = curlApi();
    return api ? api->slistAppend(list, line) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (const CurlApi* api = curlApi()) api->slistFreeAll(list);
}

CURLU* curl_url() {
    const CurlApi* api = curlApi();
    return api ? api->url() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    if (const CurlApi* api = curlApi()) api->urlCleanup(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
    const CurlApi* api = curlApi();
    return api ? api->urlSet(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
    const CurlApi* api = curlApi();
    return api ? api->urlGet(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_free(void* p) {
    if (const CurlApi* api = curlApi()) api->free(p);
}
