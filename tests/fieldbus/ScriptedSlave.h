#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

// One step of a slave's answer to a request.
struct TSlaveStep {
    enum EKind { Send, Trickle, Paced, Pause, Vanish } Kind = Pause;
    TBytes Bytes;
    int Ms = 0;    // the pause, or the gap between trickled bytes
    int Baud = 0;  // the line speed of paced bytes
};
using TSlaveScript = std::vector<TSlaveStep>;

TSlaveStep Send(TBytes bytes);
TSlaveStep Trickle(TBytes bytes, int gapMs);
// The bytes one character time apart, as a device sends them at `baud`.
TSlaveStep Paced(TBytes bytes, int baud);
TSlaveStep Pause(int ms);
TSlaveStep Vanish();
// A device's usual turn-around before it answers, then the bytes at once.
TSlaveScript Answer(TBytes bytes);
// A device on a real line: `turnaroundMs` after the request, the bytes paced.
TSlaveScript LineAnswer(TBytes bytes, int baud, int turnaroundMs);

TBytes WithCrc(TBytes frame);
TBytes Repeat(std::uint8_t byte, std::size_t count);
TBytes Join(std::initializer_list<TBytes> parts);

// A Modbus slave played byte by byte on the far side of a pseudo-terminal.
// Each request it receives (a whole function 3 or 16 frame, other bytes up
// to a short silence) is recorded and answered by the next queued script, so
// a script's pause counts from the request's end; without one it stays
// silent.
class TScriptedSlave {
public:
    TScriptedSlave();
    ~TScriptedSlave();
    TScriptedSlave(const TScriptedSlave&) = delete;
    TScriptedSlave& operator=(const TScriptedSlave&) = delete;

    const std::string& PortPath() const { return Path; }
    void Expect(TSlaveScript script);
    std::vector<TBytes> Requests() const;
    // Every queued script has been played to its end.
    bool Idle() const;
    // Bytes pushed towards the master at once, outside any request.
    void Inject(const TBytes& bytes);
    // The device goes away: the pseudo-terminal's far side closes.
    void VanishNow();
    int MasterFd() const { return Master.load(); }

private:
    void Run();
    TBytes ReadRequest();
    void Play(const TSlaveScript& script);
    void WriteAll(const std::uint8_t* data, std::size_t size);

    std::atomic<int> Master{-1};
    int Slave = -1;
    int StopPipe[2] = {-1, -1};
    std::string Path;
    mutable std::mutex Lock;
    std::deque<TSlaveScript> Scripts;
    bool Playing = false;
    std::vector<TBytes> Seen;
    std::thread Worker;
};
