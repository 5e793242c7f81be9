/*
 * Exposes the two message classes to Lua, one for reading and one for writing. Both follow the
 * same pattern: a static create returns a fresh shared object, and the member functions then work
 * on that object. Apart from create, the Lua names match the C++ member names, so renaming a
 * member does not rename it for scripts unless the string changes too.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "net/InputMessage.h"
#include "net/OutputMessage.h"

// setBuffer takes every byte of the script's string, zero bytes included;
// addString stops at the first zero byte.
void registerInputMessageBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<InputMessage>();
    // Takes no arguments: the message is default-built, and a script supplies its content
    // afterwards through setBuffer.
    lua.addClassStaticFunction<InputMessage>("create", [] { return std::make_shared<InputMessage>(); });
    lua.addClassMemberFunction<InputMessage>("setBuffer", &InputMessage::setBuffer);
    lua.addClassMemberFunction<InputMessage>("getBuffer", &InputMessage::getBuffer);
    lua.addClassMemberFunction<InputMessage>("skipBytes", &InputMessage::skipBytes);
    // The integer readers come in four widths, once as get and once as peek; the width is part of
    // the name because a Lua number does not carry one.
    lua.addClassMemberFunction<InputMessage>("getU8", &InputMessage::getU8);
    lua.addClassMemberFunction<InputMessage>("getU16", &InputMessage::getU16);
    lua.addClassMemberFunction<InputMessage>("getU32", &InputMessage::getU32);
    lua.addClassMemberFunction<InputMessage>("getU64", &InputMessage::getU64);
    lua.addClassMemberFunction<InputMessage>("getString", &InputMessage::getString);
    lua.addClassMemberFunction<InputMessage>("peekU8", &InputMessage::peekU8);
    lua.addClassMemberFunction<InputMessage>("peekU16", &InputMessage::peekU16);
    lua.addClassMemberFunction<InputMessage>("peekU32", &InputMessage::peekU32);
    lua.addClassMemberFunction<InputMessage>("peekU64", &InputMessage::peekU64);
    lua.addClassMemberFunction<InputMessage>("decryptRsa", &InputMessage::decryptRsa);
    lua.addClassMemberFunction<InputMessage>("getReadSize", &InputMessage::getReadSize);
    lua.addClassMemberFunction<InputMessage>("getUnreadSize", &InputMessage::getUnreadSize);
    lua.addClassMemberFunction<InputMessage>("getMessageSize", &InputMessage::getMessageSize);
    lua.addClassMemberFunction<InputMessage>("eof", &InputMessage::eof);
}

void registerOutputMessageBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<OutputMessage>();
    // As with InputMessage, the script starts from a default-built object; content comes from
    // setBuffer or from the add functions.
    lua.addClassStaticFunction<OutputMessage>("create", [] { return std::make_shared<OutputMessage>(); });
    lua.addClassMemberFunction<OutputMessage>("setBuffer", &OutputMessage::setBuffer);
    lua.addClassMemberFunction<OutputMessage>("getBuffer", &OutputMessage::getBuffer);
    lua.addClassMemberFunction<OutputMessage>("reset", &OutputMessage::reset);
    // The script picks the field width by the function name, as the value alone does not tell
    // whether 5 is meant as one byte or eight.
    lua.addClassMemberFunction<OutputMessage>("addU8", &OutputMessage::addU8);
    lua.addClassMemberFunction<OutputMessage>("addU16", &OutputMessage::addU16);
    lua.addClassMemberFunction<OutputMessage>("addU32", &OutputMessage::addU32);
    lua.addClassMemberFunction<OutputMessage>("addU64", &OutputMessage::addU64);
    lua.addClassMemberFunction<OutputMessage>("addString", &OutputMessage::addString);
    lua.addClassMemberFunction<OutputMessage>("addPaddingBytes", &OutputMessage::addPaddingBytes);
    lua.addClassMemberFunction<OutputMessage>("encryptRsa", &OutputMessage::encryptRsa);
    // Message size and write position are bound as two separate pairs of accessors.
    lua.addClassMemberFunction<OutputMessage>("getMessageSize", &OutputMessage::getMessageSize);
    lua.addClassMemberFunction<OutputMessage>("setMessageSize", &OutputMessage::setMessageSize);
    lua.addClassMemberFunction<OutputMessage>("getWritePos", &OutputMessage::getWritePos);
    lua.addClassMemberFunction<OutputMessage>("setWritePos", &OutputMessage::setWritePos);
}
