#pragma once
// The one place where every subsystem that is part of the build plugs into
// the application: it registers its command bodies in the table and its
// hooks and background jobs in the services.

#include "app/app.h"

namespace tolvane {

void install_subsystems(App& app);

}  // namespace tolvane
