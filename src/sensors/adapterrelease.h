#pragma once
// The shared 1-Wire adapter object as the shutdown sees it.
//
// Defined in adapterrelease_standin.cpp (no adapter is ever held) until the
// 1-Wire bus is built; its builder then deletes that file and defines these
// functions in the real code.

struct PluginContext;

// True while the bus holds an adapter object.
bool OneWireAdapterHeld(PluginContext &ctx);

// Ends the exclusive use of the held adapter and releases the object.
void ReleaseOneWireAdapter(PluginContext &ctx);
