// The C interface of QuorvexCOM.so: the four registration and class-object
// exports and the Qvx* object functions. Nothing thrown inside the
// library ever crosses this boundary: each export turns it into a status.
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "common/ErrorLog.h"
#include "webcom/dispatch/CInterface.h"
#include "webcom/dispatch/ComObject.h"
#include "webcom/registry/ComClasses.h"
#include "webcom/module/ComModule.h"
#include "webcom/registry/ComRegistrationFile.h"

using namespace quorvex::webcom;

namespace {

// Runs the call and turns anything it throws into a status. std::bad_alloc must be caught before
// std::exception because it derives from it; otherwise it would be logged and reported as
// kUnexpected instead of kOutOfMemory.
template <typename Call>
Status Guarded(Call&& call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::exception& e) {
        QUORVEX_ERROR_LOG(e.what());
        return kUnexpected;
    } catch (...) {
        return kUnexpected;
    }
}

// The logins of this process, which the objects of every class share.
// Never destroyed: an object a host releases late in its exit still finds it.
AccountLogins& ProcessLogins() {
    // Function-local static initialisation runs once even when several threads arrive together,
    // and the object is deliberately leaked.
    static AccountLogins* const logins = new AccountLogins;
    return *logins;
}

// A class listed without a create function gives kClassNotAvailable and leaves *out as the caller
// cleared it.
Status CreateOf(const ComClass& cls, QvxObject** out) {
    if (cls.create == nullptr) return kClassNotAvailable;
    *out = cls.create(ThisLibrary(), ProcessLogins())->Handle();
    return kOk;
}

// One factory per class, handed out by DllGetClassObject. The structure
// is the factory's function table, so its address tells the class.
struct ClassFactory {
    // Must stay the first member: callers only get the address of table, and FactoryCreate casts
    // that address back to the whole ClassFactory.
    QvxClassFactory table;
    const ComClass* cls;
};

int32_t FactoryCreate(const QvxClassFactory* factory, QvxObject** out) {
    if (factory == nullptr || out == nullptr) return kNullPointer;
    *out = nullptr;
    const auto* self = reinterpret_cast<const ClassFactory*>(factory);
    return Guarded([&] { return CreateOf(*self->cls, out); });
}

// Ignores which factory is called; any nonzero lock counts as locking the module.
int32_t FactoryLock(const QvxClassFactory*, int32_t lock) {
    LockModule(lock != 0);
    return kOk;
}

const ClassFactory* FactoryOf(const ComClass& cls) {
    static const std::vector<ClassFactory> factories = [] {
        std::vector<ClassFactory> made;
        for (const ComClass& each : ComClasses()) made.push_back({{&FactoryCreate, &FactoryLock}, &each});
        return made;
    }();
    // The class's offset in ComClasses() selects its factory, so the third class gives index 2 and
    // the third factory. The vector is built once and never resized, so the addresses handed out
    // stay valid.
    return &factories[static_cast<std::size_t>(&cls - ComClasses().data())];
}

}  // namespace

extern "C" {

int32_t DllCanUnloadNow(void) { return CanUnloadModule() ? kOk : kFalse; }

int32_t DllGetClassObject(const char* clsid, const QvxClassFactory** factory) {
    if (clsid == nullptr || factory == nullptr) return kNullPointer;
    *factory = nullptr;
    // The output was cleared first, so every failing status leaves it null.
    return Guarded([&] {
        const ComClass* cls = FindComClassById(clsid);
        // A class that cannot be created gets no factory at all, rather than a factory whose
        // create always fails.
        if (cls == nullptr || cls->create == nullptr) return kClassNotAvailable;
        *factory = &FactoryOf(*cls)->table;
        return kOk;
    });
}

int32_t DllRegisterServer(void) {
    // Any registration failure is reported as kRegisterClassFailed; exceptions still map through
    // Guarded.
    return Guarded([] { return RegisterLibrary(ThisLibrary().path) ? kOk : kRegisterClassFailed; });
}

int32_t DllUnregisterServer(void) {
    return Guarded([] { return UnregisterLibrary(ThisLibrary().path) ? kOk : kRegisterClassFailed; });
}

int32_t QvxCreateObject(const char* progid_or_clsid, QvxObject** out) {
    if (progid_or_clsid == nullptr || out == nullptr) return kNullPointer;
    *out = nullptr;
    return Guarded([&] {
        const ComClass* cls = FindComClass(progid_or_clsid);
        // An unknown name gives kClassNotRegistered, while a known class without a create function
        // gives kClassNotAvailable from CreateOf.
        if (cls == nullptr) return kClassNotRegistered;
        return CreateOf(*cls, out);
    });
}

uint32_t QvxAddRef(QvxObject* object) { return object == nullptr ? 0 : ComObject::FromHandle(object)->AddRef(); }

uint32_t QvxRelease(QvxObject* object) {
    if (object == nullptr) return 0;
    uint32_t left = 0;
    // The status is discarded, so if Release throws, the caller just sees a count of 0.
    Guarded([&] {
        left = ComObject::FromHandle(object)->Release();
        return kOk;
    });
    return left;
}

int32_t QvxGetIDOfName(QvxObject* object, const char* name, int32_t* dispid) {
    if (object == nullptr || name == nullptr || dispid == nullptr) return kNullPointer;
    return Guarded([&] { return ComObject::FromHandle(object)->IdOfName(name, *dispid); });
}

int32_t QvxInvoke(QvxObject* object, int32_t dispid, int32_t flags, const QvxValue* args, int32_t argc,
                  QvxValue* result) {
    if (object == nullptr || (argc > 0 && args == nullptr)) return kNullPointer;
    // Checked before the cast to std::size_t, where a negative count would wrap to a huge span
    // length.
    if (argc < 0) return kInvalidArgument;
    QvxValue ignored{};
    // With no result pointer, the method still gets somewhere to write and the value is dropped.
    QvxValue& out = result != nullptr ? *result : ignored;
    // The result is emptied first, so a failed call never leaves a stale value.
    out = QvxValue{};
    return Guarded([&] {
        return ComObject::FromHandle(object)->Invoke(
            dispid, flags, std::span<const QvxValue>(args, static_cast<std::size_t>(argc)), out);
    });
}

}  // extern "C"
