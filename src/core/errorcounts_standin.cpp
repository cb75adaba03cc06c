// Stand-in error-count saver: saves nothing. Deleted when the saver is built.
#include "core/errorcounts.h"

void SaveErrorCounts(PluginContext &)
{
}
