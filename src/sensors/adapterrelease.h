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

// True while a full poll or a fast switch poll uses the adapter (they yield
// to the event loop meanwhile, so other code can run in between).
bool OneWireAdapterInUse(PluginContext &ctx);

// At the end of a poll: releases the adapter when the adapter search asked
// for it while the adapter was in use, and no poll uses it any more.
void ReleaseAdapterIfAsked(PluginContext &ctx);
