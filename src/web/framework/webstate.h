#pragma once
// Web page framework state.

struct WebState
{
};
