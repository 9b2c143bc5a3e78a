/*
 * Loads a scripted client library, installs it as the service client and forwards each call by
 * name to the library's stub_ functions. Tests script replies first, run the bridge, then read
 * back the recorded calls and frames. The script lives in the library, not in the object, so one
 * object at a time should be in use.
 */
#pragma once
// Points commbridge at the scripted service client and drives its script.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "commbridge/svc_module.h"

class StubServiceClient {
public:
    explicit StubServiceClient(const char* path = STUB_SVCCLIENT_PATH) {
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) ADD_FAILURE() << "cannot load the stub: " << dlerror();
        commbridge::setServiceClientModule(handle_);
        // The library is never unloaded, so its state survives from test to test and has to be
        // emptied here.
        fn<void (*)()>("stub_reset")();
    }
    ~StubServiceClient() { commbridge::setServiceClientModule(nullptr); }

    void script(const std::string& name, const std::string& reply, int result = 0) {
        fn<void (*)(const char*, const char*, int)>("stub_script")(name.c_str(), reply.c_str(),
                                                                   result);
    }
    int calls(const std::string& name) { return fn<int (*)(const char*)>("stub_calls")(name.c_str()); }
    int totalCalls() { return fn<int (*)()>("stub_totalCalls")(); }
    std::string lastArgs(const std::string& name) {
        char out[8192];
        fn<int (*)(const char*, char*, int)>("stub_lastArgs")(name.c_str(), out, sizeof out);
        return out;
    }
    int sentFrameCount() { return fn<int (*)()>("stub_sentFrameCount")(); }
    std::string sentFrame(int index) {
        std::string out(70000, '\0');
        const int n = fn<int (*)(int, char*, int)>("stub_sentFrame")(index, out.data(),
                                                                     static_cast<int>(out.size()));
        out.resize(n);
        return out;
    }
    void queueIncoming(const std::string& bytes) {
        fn<void (*)(const char*, int)>("stub_queueIncoming")(bytes.data(),
                                                             static_cast<int>(bytes.size()));
    }
    void setRecvChunk(int bytes) { fn<void (*)(int)>("stub_setRecvChunk")(bytes); }
    void setRecvBlocks(bool blocks) { fn<void (*)(int)>("stub_setRecvBlocks")(blocks ? 1 : 0); }
    void setHoleSocket(int socket) { fn<void (*)(int)>("stub_setHoleSocket")(socket); }

private:
    template <typename F>
    F fn(const char* name) {
        // Nothing checks F against the real export; the two signatures must be changed together.
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
};

// One 1025-byte frame holding a text, zero-padded.
inline std::string frameOf(const std::string& text) {
    // For "ok" this gives 2 characters and 1023 zeros. Texts beyond 1025 characters would make the
    // frame longer.
    std::string f(1025, '\0');
    f.replace(0, text.size(), text);
    return f;
}
