// Pieces every in-process server needs: a class factory and the module's object count.
//
// Header-only on purpose: the factory's code then lives in the server module that uses it, next to the
// creation function it calls.
#pragma once

#include <atomic>
#include <new>

#include "automation/dispatch.h"

namespace automation {

// Creates an object of one class: `outer` for aggregation (nullptr when none), the interface asked for,
// and the slot that receives it (nullptr on failure).
using CreateInstanceFn = HRESULT (*)(IUnknown* outer, const Guid& iid, void** object);

// The class object of one class. It is born holding one reference, which its creator releases.
// A live factory counts in the module's counter like an object: the module stays loaded while anyone
// holds a factory, so its creation function never dangles.
class ClassFactory final : public IClassFactory {
public:
    ClassFactory(CreateInstanceFn create, ModuleCounter& counter) : create_(create), counter_(counter) {
        counter_.lock();
    }
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        return create_ ? create_(outer, iid, object) : E_UNEXPECTED;
    }
    // A lock holds the module loaded until it is unlocked, whether or not this factory still lives.
    HRESULT LockServer(bool lock) override {
        if (lock)
            counter_.lock();
        else
            counter_.unlock();
        return S_OK;
    }

private:
    ~ClassFactory() override { counter_.unlock(); }

    CreateInstanceFn create_;
    ModuleCounter& counter_;
    std::atomic<uint32_t> refs_{1};
};

// DllGetClassObject's work for one class whose type offers `static HRESULT create(IUnknown*, const Guid&,
// void**)`: makes its factory and hands out the interface asked for.
template <class T>
HRESULT getClassObject(ModuleCounter& counter, const Guid& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    auto* factory = new (std::nothrow) ClassFactory(&T::create, counter);
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT h = factory->QueryInterface(iid, object);
    factory->Release();
    return h;
}

}  // namespace automation
