// Host console commands: status, map changes, connection and players.
#include "core/host_cmd.h"

#include "client/client.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"

int noclip_view;

void Host_Quit_f(void) {
    if (key_dest != key_console && !sys_dedicated) {
        Menu_Quit_f();
        return;
    }
    CL_CloseConnection();
    Host_ShutdownServer(false);
    Sys_Leave();
}
