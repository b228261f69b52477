// Preloaded into the real program by the smoke test: records every thread the process starts and
// who started it, so that the test can tell the program's own threads from those of its libraries
// (Qt's event reader, D-Bus, GLib, the network stack). A thread is the program's own when the
// first caller past the thread-starting machinery (libc, libstdc++'s std::thread and std::async,
// QThread::start and the thread pools) is code of the program's own objects.
//
//   THREAD_CENSUS_LOG=FILE THREAD_CENSUS_OWN=OBJECT[:OBJECT...] LD_PRELOAD=this.so PROGRAM
// appends one line per thread to FILE: "own <object> <symbol>" or "library <object> <symbol>".

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

std::string baseName(const char *path) {
    const char *slash = path ? std::strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : (path ? path : "?");
}

std::string demangled(const char *symbol) {
    if (!symbol)
        return "?";
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(symbol, nullptr, nullptr, &status),
                                                           &std::free);
    return status == 0 && name ? name.get() : symbol;
}

bool startsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// Code that only starts the thread it is asked for: the caller past it is who asked.
bool startsThreads(const std::string &object, const std::string &symbol) {
    return object == "thread_census.so" || startsWith(object, "libc.so") || startsWith(object, "libpthread.so") ||
           startsWith(object, "libstdc++.so") || startsWith(symbol, "QThread::start") ||
           startsWith(symbol, "QThreadPool") || startsWith(symbol, "QThreadPoolPrivate") ||
           startsWith(symbol, "QThreadPoolThread") || startsWith(symbol, "std::thread") ||
           startsWith(symbol, "std::__future_base") || startsWith(symbol, "std::async");
}

bool ownObject(const std::string &object) {
    const char *own = std::getenv("THREAD_CENSUS_OWN");
    if (!own)
        return false;
    const std::string list = std::string(":") + own + ":";
    return list.find(":" + object + ":") != std::string::npos;
}

void record() {
    void *frames[48];
    const int depth = backtrace(frames, 48);
    std::string object = "?", symbol = "?";
    for (int i = 0; i < depth; ++i) {
        Dl_info info{};
        if (!dladdr(frames[i], &info))
            continue;
        object = baseName(info.dli_fname);
        symbol = demangled(info.dli_sname);
        if (!startsThreads(object, symbol))
            break;
    }
    if (const char *log = std::getenv("THREAD_CENSUS_LOG")) {
        if (FILE *out = std::fopen(log, "a")) {
            std::fprintf(out, "%s %s %s\n", ownObject(object) ? "own" : "library", object.c_str(), symbol.c_str());
            std::fclose(out);
        }
    }
}

}  // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                              void *argument) {
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    record();
    return next(thread, attributes, start, argument);
}
