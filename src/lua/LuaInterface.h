#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "lua/declarations.h"
#include "stdext/thread.h"

// The front end of the Lua engine: owns the one Lua state of the process and
// everything native code does with it (scripts, protected calls, references,
// classes, bound functions).
//
// Threads: the state is not locked. It is entered only on the Lua thread
// (g_luaThreadIndex while the main loop runs) or, while g_luaThreadIndex is -1,
// on the main thread before and after the loop. getCurrentSourcePath and the
// call-outs (callGlobalField, LuaObject::luaCallLuaField) check the calling
// thread and refuse foreign ones; everything else relies on its caller.
//
// Template members that convert values (popValue, callGlobalField) are
// defined in lua/luavaluecasts.h; the registration templates in
// lua/luabinder.h. The rest is spread by concern: the state and scripts
// (LuaInterface.cpp), calls and the call-outs of globals
// (LuaInterfaceCalls.cpp), classes, objects and bound functions
// (LuaInterfaceObjects.cpp), the call-outs of objects
// (LuaInterfaceCallOuts.cpp), references and the stack
// (LuaInterfaceStack.cpp). What a finaliser may do during a call, and the
// caches kept of the Lua state: src/lua/README.md.
class LuaInterface
{
public:
    // --- state (first field: every conversion and bound function reads it)
    lua_State* getLuaState() const { return luaState; }
    bool isInitialized() const { return luaState != nullptr; }

    void init();
    void terminate();

    // Two full collections in a row, skipped while another forced collection
    // is under way.
    void collectGarbage();

    // --- scripts
    bool runScript(std::string_view fileName);
    void loadScriptFile(std::string_view fileName);
    void loadBuffer(std::string_view buffer, std::string_view chunkName);
    void runScriptsInDirectory(std::string_view directory, bool recursive, std::string_view filter);
    void compileFunction(std::string_view code, std::string_view chunkName);
    void evalExpression(std::string_view expression, std::string_view chunkName);

    std::string getCurrentSourcePath();
    std::string sourcePathOfFunction();
    std::string sourceLocation(int level);

    void setThreadEnvironment(int ref);
    void resetThreadEnvironment();
    int getGlobalEnvironmentRef() const { return globalEnvironmentRef; }

    // The resolved virtual path a script name refers to ("@"-less chunk name).
    std::string resolveScriptPath(std::string_view fileName);

    // --- errors and calls
    // debug.traceback(message, level) as text; the stack is left as it was.
    std::string traceback(std::string_view message = {}, int level = 0);
    // Pops every value of the current call frame, except the arguments of the
    // binder call body now running (text views into them must stay valid).
    void clearStack();
    // How many times clearStack has emptied a frame, and how many protected
    // calls were made (for the checking build).
    uint64_t getFrameResets() const { return frameResets; }
    uint64_t getProtectedCalls() const { return protectedCalls; }
    // Held by the binder's call bodies: the number of argument values at the
    // bottom of the frame that clearStack keeps.
    class ArgumentsGuard
    {
    public:
        ArgumentsGuard(LuaInterface& lua, int count) : m_lua(lua), m_saved(lua.keptArguments) { lua.keptArguments = count; }
        ~ArgumentsGuard() { m_lua.keptArguments = m_saved; }
        ArgumentsGuard(const ArgumentsGuard&) = delete;
        ArgumentsGuard& operator=(const ArgumentsGuard&) = delete;

    private:
        LuaInterface& m_lua;
        int m_saved;
    };
    // Held by a bound member's call body: the object it runs on, taken from
    // its userdata without a share of ownership. The userdata stays at its
    // stack slot for the whole call, so the collector cannot finalise it; a
    // script that calls "__gc" on it meanwhile hands the object over to the
    // outermost borrow of that slot, which releases it once that call ends.
    class BorrowedObject
    {
    public:
        BorrowedObject(LuaInterface& lua, LuaObjectPtr* slot) : m_lua(lua), m_slot(slot), m_outer(lua.borrowedObjects)
        {
            lua.borrowedObjects = this;
        }
        ~BorrowedObject() { m_lua.borrowedObjects = m_outer; }
        BorrowedObject(const BorrowedObject&) = delete;
        BorrowedObject& operator=(const BorrowedObject&) = delete;

    private:
        friend class LuaInterface;
        LuaInterface& m_lua;
        LuaObjectPtr* m_slot;
        BorrowedObject* m_outer;
        LuaObjectPtr m_released;
    };
    // With handlerIndex 0 the message handler is put below the function for
    // the call and taken away after it; a caller that calls more than
    // nothing but one function may have pushed it itself, below the
    // function, and names its index (it stays there).
    int protectedCall(int numArgs = 0, int numRets = 0, int handlerIndex = 0);
    int callHandlers(int numArgs = 0, int numRets = 0, int handlerIndex = 0);

    // An object that a bound function returns to a native caller, handed
    // over without the userdata a pushed result makes (scripts never see
    // that one: the caller pops it at once). A caller that converts the one
    // result to an object arms it while it calls a bound function; the first
    // bound function entered after that, the one the call runs, claims it,
    // and only that function's call body, not any call it makes, hands its
    // result over: returns that are not an object still go on the stack.
    struct ObjectResult
    {
        LuaObjectPtr object;
        // The native call depth of the claiming function; 0 until claimed.
        int depth = 0;
        bool taken = false;
    };
    // callHandlers(numArgs, -1) for such a caller: out is armed when the
    // value called is a bound function.
    int callHandlersTakingObject(int numArgs, ObjectResult& out, int handlerIndex = 0);
    // pushGlobalFieldWithHandler and then callHandlersTakingObject with no
    // arguments, in one call: handlerIndex is the handler's index (0 when
    // there was nothing to call and nothing is left), and the results
    // returned are above it.
    int callGlobalFieldTakingObject(std::string_view global, std::string_view field, ObjectResult& out, int& handlerIndex);
    // The result the call body now running hands its object to, or null.
    ObjectResult* objectResultHere() const
    {
        return objectResult && objectResult->depth == nativeCallDepth ? objectResult : nullptr;
    }
    // Hands the object over, reporting an undeclared class as a push does.
    void handOverObjectResult(ObjectResult& out, LuaObjectPtr&& object);
    static int tracebackHandler(lua_State* L);

    // Number of bound native functions now running (0 outside calls from Lua).
    int getNativeCallDepth() const { return nativeCallDepth; }
    bool isInCppCallback() const { return nativeCallDepth != 0; }

    // True when the calling thread may enter Lua now.
    static bool isLuaThread()
    {
        const int16_t luaThread = g_luaThreadIndex.load(std::memory_order_relaxed);
        return luaThread < 0 || stdext::thread_index() == luaThread;
    }

    // --- references
    int makeWeakRef();
    void getWeakRef(int id);
    int ref();
    void unref(int ref);
    void getRef(int ref);

    // --- classes and objects
    void declareClass(std::string_view className, std::string_view baseClass = "LuaObject");
    void declareSingleton(std::string_view name);
    void pushLuaObject(const LuaObjectPtr& object);
    // The same, with the pointer moved into the userdata (no share taken).
    void pushLuaObject(LuaObjectPtr&& object);
    // [-0, +1] Pushes what indexing the object's userdata gives for key
    // (nil when nothing), through the same lookup as its __index, but makes
    // the userdata only when an accessor has to be called with it: asking for
    // a callback that the object does not have then costs no allocation and
    // leaves no garbage.
    void pushObjectField(const LuaObjectPtr& object, std::string_view key);
    // [-0, +2|0] The call-out form: pushes the value and then the object and
    // returns true, or pushes nothing and returns false when there is no
    // value. A class whose accessor and method tables were once seen to lack
    // the key is not asked again until a class table changes (see
    // classTablesChanged), so a missing callback costs no Lua lookup at all
    // on an object without a field table, and no share of the object's
    // ownership on any object: the object is taken under shared ownership
    // (std::bad_weak_ptr when it is not) only for a value found or an
    // accessor to run.
    bool pushObjectCallField(LuaObject& object, std::string_view key);
    // Called on every change that may give a class's method or accessor
    // chain a key or another shape: a new key in a class table, a new
    // metatable for one, a class table's metatable handed to a script.
    // The lookups learnt before are then asked again.
    void classTablesChanged() { ++classTablesGeneration; }
    // Called once a script may hold any object's field table without having
    // asked the object for it (through the registry, or as a slot of a
    // native frame's stack): from then on a call-out looks in every field
    // table, whatever keys it was seen to be given.
    void fieldTablesReached() { fieldTablesReachable = true; }
    bool areFieldTablesReachable() const { return fieldTablesReachable; }
    // The payload of an object userdata: the shared pointer, then a tag word
    // that only pushLuaObject writes. An object userdata is recognised by its
    // payload size and that tag, which takes two API calls and does not
    // depend on its metatable: light userdata (no size), io.stdout and every
    // other userdata made by foreign code are refused, also when a script
    // gave them an object metatable.
    struct ObjectUserdata
    {
        LuaObjectPtr object;
        const void* tag;
    };
    static constexpr char objectUserdataTag = 0;
    // The object held by the userdata at index, or null for anything else
    // (foreign userdata such as io.stdout included). The call bodies use the
    // inline form, luaimpl::objectSlot (lua/luavaluecasts.h).
    LuaObjectPtr* toLuaObjectSlot(int index);
    void pushBoundFunction(const LuaCppFunction& function);
    static int callBoundFunction(lua_State* L);
    // Object userdata and bound functions alive in the state.
    int getLiveObjectCount() const { return liveObjects; }
    int getLiveBoundFunctionCount() const { return liveBoundFunctions; }
    static int collectBoundFunction(lua_State* L);

    static int objectIndexMetamethod(LuaInterface* lua);
    static int objectNewIndexMetamethod(LuaInterface* lua);
    static int objectEqMetamethod(LuaInterface* lua);
    static int objectGcMetamethod(LuaInterface* lua);
    static int getFieldsTable(LuaInterface* lua);

    // --- stack helpers
    int absIndex(int index) const;
    int stackSize() const;
    void setStackSize(int size);
    void pop(int n = 1);
    void insert(int index);
    void remove(int index);
    void pushValue(int index);
    void pushNil();
    void pushBoolean(bool value);
    void pushInteger(long value);
    void pushNumber(double value);
    void pushString(std::string_view value);
    void pushCString(const char* value);
    void pushLightUserdata(void* pointer);
    void newTable();
    void createTable(int arraySize, int recordSize);
    void getField(std::string_view key, int index = -1);
    void setField(std::string_view key, int index = -2);
    void rawGet(std::string_view key, int index = -1);
    void rawSet(std::string_view key, int index = -2);
    void rawGeti(int n, int index = -1);
    void rawSeti(int n, int index = -2);
    void getTable(int index = -2);
    void setTable(int index = -3);
    void getGlobal(std::string_view key);
    void setGlobal(std::string_view key);
    bool next(int index = -2);
    bool getMetatable(int index = -1);
    void setMetatable(int index = -2);
    void getEnv(int index = -1);
    bool setEnv(int index = -2);

    bool isNil(int index = -1) const;
    bool isBoolean(int index = -1) const;
    bool isNumber(int index = -1) const;
    bool isString(int index = -1) const;
    bool isTable(int index = -1) const;
    bool isFunction(int index = -1) const;
    bool isCFunction(int index = -1) const;
    bool isLuaFunction(int index = -1) const;
    bool isUserdata(int index = -1) const;
    bool toBoolean(int index = -1) const;
    double toNumber(int index = -1) const;
    const char* luaTypeName(int index = -1) const;

    std::string readString(int index = -1);
    std::string popAsString();
    std::string_view toStringView(int index = -1);

    // --- conversions and call-outs (defined in lua/luavaluecasts.h)
    template<typename T>
    T popValue();
    template<typename T>
    int push(const T& value);

    // Raises field on the global table global; R = void drops every result.
    template<typename R = void, typename... Args>
    R callGlobalField(std::string_view global, std::string_view field, const Args&... args);
    template<typename... Args>
    int pushAndCallGlobalField(std::string_view global, std::string_view field, const Args&... args);
    // Thread rule and lookup of a call-out on a global table: true when a
    // non-nil value is left on top of the stack (nothing is left when false
    // is returned).
    bool pushGlobalField(std::string_view global, std::string_view field);
    // The form for a caller that calls what it finds: pushes the message
    // handler and, above it, the global and the value, and returns the
    // handler's index; 0 with nothing pushed when there is nothing to call.
    // The caller calls the value with the handler's index and then sets the
    // stack below the handler.
    int pushGlobalFieldWithHandler(std::string_view global, std::string_view field);

    // --- registration (defined in lua/luabinder.h)
    template<typename F>
    void addGlobalFunction(std::string_view name, const F& function);
    template<typename C, typename M>
    void addSingletonFunction(std::string_view singleton, std::string_view name, M member, C* instance);
    template<typename C, typename B = LuaObject>
    void declareClass();
    template<typename C, typename M>
    void addClassMemberFunction(std::string_view name, M member);
    template<typename C, typename F>
    void addClassStaticFunction(std::string_view name, const F& function);
    template<typename C>
    void addClassFunction(std::string_view name, const LuaCppFunction& function);
    void addClassFunction(std::string_view className, std::string_view name, const LuaCppFunction& function);
    // The steps every registration call above ends in.
    void addGlobalFunction(std::string_view name, const LuaCppFunction& function);
    void addSingletonFunction(std::string_view singleton, std::string_view name, const LuaCppFunction& function);

    // Told of each table the calls above declare and each function they
    // install, in order: the table ("global" for a global function) and the
    // function's name, a class's base, or "" for a singleton. The
    // registration tests read the installation order from it; none is set
    // otherwise.
    enum class Installed : uint8_t { Singleton, Class, Function };
    using InstallObserver = void (*)(Installed what, std::string_view table, std::string_view nameOrBase);
    void setInstallObserver(InstallObserver observer) { installObserver = observer; }

private:
    // Pushes the global and its field's value (true), or nothing when either
    // is nil or the global cannot be indexed (false).
    bool lookUpGlobalField(std::string_view global, std::string_view field);
    // The bodies of pushGlobalFieldWithHandler and callHandlersTakingObject.
    int pushHandlerAndGlobalField(std::string_view global, std::string_view field);
    int callTakingObject(int numArgs, ObjectResult& out, int handlerIndex);
    void refuseForeignCallOut(std::string_view global, std::string_view field);
    // The end of a call-out whose call failed: the value called at
    // valueIndex and everything above it go, and the error is logged.
    void dropFailedCall(int valueIndex, const std::exception& e);
    // A failed protected call: its message is popped, logged and thrown.
    [[noreturn, gnu::cold]] void throwCallError();
    void pushClassMetatable(const LuaObject& object);
    [[gnu::cold]] void reportUndeclaredClass(const LuaObject& object);
    // pushObjectCallField past its common answer.
    bool lookUpObjectCallField(LuaObject& object, std::string_view key);
    // The checking build's general look-up beside an answer that the field
    // is missing: aborts when it finds a value.
    void checkCallFieldMissing(LuaObject& object, std::string_view key);
    // The registry reference of the object's class metatable, -1 when its
    // class is not declared.
    int classMetatableRef(const LuaObject& object);
    std::string_view classNameOf(const LuaObject& object);

    // The class metatables remembered by type, forgotten when the state
    // closes (LuaInterfaceObjects.cpp).
    static void forgetClassMetatableRefs();

    // The registry key of the metatable of bound functions.
    static constexpr char boundFunctionMetatableKey = 0;

    lua_State* luaState = nullptr;
    int weakTableRef = 0;
    // The registry reference of the message handler of protected calls.
    int tracebackHandlerRef = 0;
    // The registry reference of the string "__index", pushed where nothing
    // may allocate.
    int indexKeyRef = 0;
    int nativeCallDepth = 0;
    int globalEnvironmentRef = 0;
    int nextWeakRefId = 0;
    bool closing = false;
    int keptArguments = 0;
    uint64_t frameResets = 0;
    uint64_t protectedCalls = 0;
    BorrowedObject* borrowedObjects = nullptr;
    ObjectResult* objectResult = nullptr;
    int liveObjects = 0;
    int liveBoundFunctions = 0;
    uint64_t classTablesGeneration = 1;
    bool fieldTablesReachable = false;
    InstallObserver installObserver = nullptr;

    // [-0, +1] The lookup of an object's __index, with the class metatable at
    // mt and the key (a string) at key: the class's "get_" accessor called
    // with the object, the object's own field table, then the class's
    // methods. The object is the value at selfIndex, or, with selfIndex 0,
    // pushed from object when an accessor needs it; it is read from object
    // (null for an emptied userdata). getterRef, when not -1, references the
    // key's "get_" name. Leaves the value on the stack.
    void pushIndexedValue(int mt, int key, int selfIndex, const LuaObjectPtr* object, int getterRef = -1);

    static constexpr int methodsSlot = 1;
    static constexpr int fieldMethodsSlot = 2;
};

extern LuaInterface g_luaInterface;
