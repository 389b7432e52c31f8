#pragma once

// What a failed statement means for the row it carried. One place decides,
// so that new cases (a cluster node that is not ready, a deadlock worth a
// retry) are added here and nowhere else.
enum class TSqlFailure {
    // The session broke or did not answer in time: the server may not have
    // seen the statement, and the connection must be made again.
    ConnectionLost,
    // The server cannot store anything just now (a table missing or locked
    // past its wait, a full disk, a read-only server): the same statement
    // may succeed later on the same connection.
    ServerBusy,
    // The server refused the statement itself: it would fail again.
    Rejected,
};

// The class of a MySQL client or server error number.
TSqlFailure ClassifySqlFailure(unsigned code);

// A row failing this way is kept for later instead of being dropped.
inline bool RowWorthKeeping(TSqlFailure failure)
{
    return failure != TSqlFailure::Rejected;
}
