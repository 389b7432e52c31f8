#include "db/SqlFailure.h"

#include "db/NodeReadiness.h"

#include <errmsg.h>
#include <mysqld_error.h>

TSqlFailure ClassifySqlFailure(unsigned code)
{
    switch (code) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case ER_SERVER_SHUTDOWN:
    case ER_CONNECTION_KILLED:
    case 4031:  // a MySQL 8 server closed the idle session
    // A cluster node that left the primary component: the next server of
    // the list takes over at the reconnection.
    case NodeNotReadyError:
        return TSqlFailure::ConnectionLost;
    case ER_NO_SUCH_TABLE:
    case ER_LOCK_WAIT_TIMEOUT:
    case ER_LOCK_DEADLOCK:
    case ER_DISK_FULL:
    case ER_RECORD_FILE_FULL:
    case ER_OPTION_PREVENTS_STATEMENT:
    case ER_CANT_LOCK:
    case ER_STATEMENT_TIMEOUT:
        return TSqlFailure::ServerBusy;
    default:
        return TSqlFailure::Rejected;
    }
}
