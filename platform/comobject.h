// IUnknown and the class factory of an in-process server, written once.
// An object derives from ComObject<Interface, iid>; a module keeps one
// ComModule and hands out its class object through GetClassObject.
#pragma once
#include <atomic>
#include <new>

#include "platform/com.h"

namespace plat {

// QueryInterface of an object that answers IUnknown and `iid`.
template <typename Interface>
HRESULT AnswerInterface(Interface* self, REFIID iid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == iid) {
    *ppv = self;
    self->AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// Who ends an object: the last Release (Heap), or its holder, which keeps it
// alive as long as it is handed out (Held: Release only counts).
enum class ComLifetime { Heap, Held };

// Reference counting and QueryInterface of an object answering IUnknown and
// `Interface`, named by `iid`.
template <typename Interface, const IID& iid, ComLifetime lifetime = ComLifetime::Heap>
class ComObject : public Interface {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface<Interface>(this, iid, riid, ppv);
  }
  ULONG AddRef() override { return ULONG(++refs_); }
  ULONG Release() override {
    const LONG n = --refs_;
    if constexpr (lifetime == ComLifetime::Heap) {
      if (n == 0) delete this;
    }
    return ULONG(n);
  }
  ULONG References() const { return ULONG(refs_.load()); }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<LONG> refs_{1};
};

// A module's live objects and server locks, for DllCanUnloadNow.
class ComModule {
 public:
  // Held by every live object of the module.
  class Presence {
   public:
    explicit Presence(ComModule& module) : module_(module) { ++module_.objects_; }
    ~Presence() { --module_.objects_; }
    Presence(const Presence&) = delete;
    Presence& operator=(const Presence&) = delete;

   private:
    ComModule& module_;
  };

  void Lock(bool lock) {
    if (lock)
      ++locks_;
    else
      --locks_;
  }
  HRESULT CanUnloadNow() const { return objects_.load() == 0 && locks_.load() == 0 ? S_OK : S_FALSE; }

 private:
  std::atomic<LONG> objects_{0};
  std::atomic<LONG> locks_{0};
};

// The class object that makes `Object`s (default-constructed, without
// aggregation) of one module.
template <typename Object>
class ClassFactory final : public ComObject<IClassFactory, IID_IClassFactory> {
 public:
  explicit ClassFactory(ComModule& module) : module_(module) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) Object;
    if (!object) return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    module_.Lock(lock != FALSE);
    return S_OK;
  }

 private:
  ComModule& module_;
};

// DllGetClassObject of a module serving the one class `clsid` with `Object`s.
template <typename Object>
HRESULT GetClassObject(ComModule& module, REFCLSID served, REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!(clsid == served)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory<Object>(module);
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

}  // namespace plat
