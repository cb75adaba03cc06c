#pragma once
// Setup dialog state.

struct SetupState
{
};
