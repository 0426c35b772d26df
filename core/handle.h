// Move-only owners of Windows resources, one alias per kind of handle.
#pragma once

#include "core/win.h"

#include <utility>

namespace kvx {

// Traits give the raw type, its invalid value and how to close it.
template <typename Traits> class UniqueHandle {
public:
    using pointer = typename Traits::type;

    UniqueHandle() noexcept : h_(Traits::invalid()) {}
    explicit UniqueHandle(pointer h) noexcept : h_(h) {}
    UniqueHandle(UniqueHandle &&o) noexcept : h_(o.release()) {}
    UniqueHandle &operator=(UniqueHandle &&o) noexcept {
        if (this != &o)
            reset(o.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;
    ~UniqueHandle() { reset(); }

    pointer get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != Traits::invalid(); }

    pointer release() noexcept { return std::exchange(h_, Traits::invalid()); }

    // Closes the old value; GetLastError() is kept so a failure about to be logged survives.
    void reset(pointer h = Traits::invalid()) noexcept {
        if (h_ != Traits::invalid()) {
            DWORD err = GetLastError();
            Traits::close(h_);
            SetLastError(err);
        }
        h_ = h;
    }

    // For out-parameters: closes the current value and hands out the slot.
    pointer *put() noexcept {
        reset();
        return &h_;
    }

private:
    pointer h_;
};

struct KernelHandleTraits {
    using type = HANDLE;
    static type invalid() { return nullptr; }
    static void close(type h) { CloseHandle(h); }
};
struct FileHandleTraits {
    using type = HANDLE;
    static type invalid() { return INVALID_HANDLE_VALUE; }
    static void close(type h) { CloseHandle(h); }
};
struct FindHandleTraits {
    using type = HANDLE;
    static type invalid() { return INVALID_HANDLE_VALUE; }
    static void close(type h) { FindClose(h); }
};
struct RegKeyTraits {
    using type = HKEY;
    static type invalid() { return nullptr; }
    static void close(type h) { RegCloseKey(h); }
};
struct LocalMemTraits {
    using type = HLOCAL;
    static type invalid() { return nullptr; }
    static void close(type h) { LocalFree(h); }
};
struct HookTraits {
    using type = HHOOK;
    static type invalid() { return nullptr; }
    static void close(type h) { UnhookWindowsHookEx(h); }
};
struct SidTraits {
    using type = PSID;
    static type invalid() { return nullptr; }
    static void close(type h) { FreeSid(h); }
};

struct ServiceHandleTraits {
    using type = SC_HANDLE;
    static type invalid() { return nullptr; }
    static void close(type h) { CloseServiceHandle(h); }
};

using KernelHandle = UniqueHandle<KernelHandleTraits>;
using FileHandle = UniqueHandle<FileHandleTraits>;
using FindHandle = UniqueHandle<FindHandleTraits>;
using RegKey = UniqueHandle<RegKeyTraits>;
using LocalMem = UniqueHandle<LocalMemTraits>;
using HookHandle = UniqueHandle<HookTraits>;
using SidHandle = UniqueHandle<SidTraits>;
// Service control manager and service handles.
using ServiceHandle = UniqueHandle<ServiceHandleTraits>;

} // namespace kvx
