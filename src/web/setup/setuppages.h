#pragma once
// Puts the setup pages built so far into the frame's page hooks.

struct FrameHooks;

void InstallSetupPages(FrameHooks &hooks);
