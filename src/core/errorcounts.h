#pragma once
// Saving the sensors' error counts into their [Devices] entries, so the
// counts survive a restart.
//
// The service owns two fields of an entry "dc,T05ID,Calc,Errors,Resolution":
// the error count, and the T05ID where a bus search found the sensor on
// another adapter than the entry says (a tag other than the one the entry
// was read or last written with). They are put into each entry as the file
// holds it at that moment, field by field: every other field stays as
// stored, byte for byte, so a person's edit of the file while the service
// runs is what the next settings load reads. An entry that holds both
// already, a "deleted" or empty one and a key the file has no entry for are
// not written.

struct PluginContext;

// Writes slots 0..n-1 of the sensor list in slot order; nothing when the list
// is empty. On a failure it stops, keeps the entries already written and logs
// the slot and the sizes of the list's arrays.
void SaveErrorCounts(PluginContext &ctx);

// The same for one slot, when a board names its sensor again (its tag may be
// new): the tag and the count go into the entry as the file holds it now;
// false when the file holds no entry for the slot's key (nothing written).
bool SaveSensorOwnFields(PluginContext &ctx, int slot);
