/*
 * Passes the services' load request to the free InitINIVariables with m_ctx.
 */
#include "settings/settingsload.h"

#include "settings/initinivariables.h"

void SettingsLoad::InitINIVariables()
{
    ::InitINIVariables(m_ctx);
}
