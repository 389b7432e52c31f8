#pragma once

struct st_mysql;

// A server that answers may still not take work: a Galera node outside the
// cluster's primary component reports wsrep_ready OFF and refuses statements
// with error 1047 ("WSREP has not yet prepared node for application use").
// Such a node counts as down, like one that does not answer.

constexpr unsigned NodeNotReadyError = 1047;

// The session's server takes work: it is no Galera node, or its wsrep_ready
// is ON. False also when the server cannot even be asked.
bool NodeReady(st_mysql* session);
