/*
 * Lets a test put a scripted library in place of the real bridge and then ask what the facade sent
 * to it. Building the object loads the library, installs it and clears its memory; the test then
 * scripts answers, calls the facade and reads back the calls. Destroying the object reinstalls the
 * bridge that was there before. Script and call list live in the library, not in the object, so
 * two objects alive together share them and the newer one starts by wiping both.
 */
#pragma once
// Drives the scripted stand-in for libcommbridge.so (stub_commbridge.cpp):
// loads it, makes it the facade's bridge for the object's lifetime, scripts
// its replies and reads back what reached it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/service/facade/commbridge_binding.h"

namespace teststub {

class StubBridge {
public:
    StubBridge() {
        // Read before the new handle is installed. Nested objects are destroyed in reverse order,
        // so each puts back what it found.
        saved_ = facade::commbridgeModule();
        handle_ = dlopen(STUB_COMMBRIDGE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) ADD_FAILURE() << dlerror();
        facade::setCommbridgeModule(handle_);
        fn<void (*)()>("stubcb_reset")();
    }
    // The library is not closed here, so its state lives on to the next object; that is why the
    // constructor resets it.
    ~StubBridge() { facade::setCommbridgeModule(saved_); }
    // Answers for one name queue up, and the last one repeats for every further call.
    void script(const char* name, const std::string& reply, long long result = 0) {
        fn<void (*)(const char*, const char*, long long)>("stubcb_script")(name, reply.c_str(), result);
    }
    int calls(const char* name) { return fn<int (*)(const char*)>("stubcb_calls")(name); }
    std::string lastArgs(const char* name) {
        // The library fills a fixed block of 8192 bytes; the resize below cuts it at the first
        // zero, so longer arguments come back shortened.
        std::string out(8192, '\0');
        fn<int (*)(const char*, char*, int)>("stubcb_lastArgs")(name, out.data(), 8192);
        out.resize(std::strlen(out.c_str()));
        return out;
    }
    bool waitFor(const char* name, int ms) { return fn<int (*)(const char*, int)>("stubcb_waitFor")(name, ms) != 0; }
    void setGate(bool open) { fn<void (*)(int)>("stubcb_setGate")(open ? 1 : 0); }

private:
    // Nothing checks F against the real function, so each caller must spell out the exact
    // signature found in the library.
    template <typename F>
    F fn(const char* name) {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
    void* saved_ = nullptr;
};

}  // namespace teststub
