#pragma once
// The shared 1-Wire adapter object as the shutdown, the bus services (for
// the settings load) and the adapter search see it (defined in
// onewirebus.cpp).

struct PluginContext;

// True while the bus holds an adapter object.
bool OneWireAdapterHeld(PluginContext &ctx);

// Ends the exclusive use of the held adapter and releases the object. While
// a library call waits for its daemon (OneWireCallWaiting), or a full poll
// runs (it runs held saves between two devices, core/loopwaits.h), the
// adapter is only marked released (Connected false, AdapterReleaseAfterPoll)
// and the poll lets it go when it ends: its search runs on it.
void ReleaseOneWireAdapter(PluginContext &ctx);

// True while a full poll or a fast switch poll uses the adapter (they yield
// to the event loop meanwhile, so other code can run in between).
bool OneWireAdapterInUse(PluginContext &ctx);

// At the end of a poll: releases the adapter when the adapter search asked
// for it while the adapter was in use, and no poll uses it any more.
void ReleaseAdapterIfAsked(PluginContext &ctx);
