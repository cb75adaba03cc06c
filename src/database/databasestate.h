#pragma once
// Database logging state.

struct DatabaseState
{
};
