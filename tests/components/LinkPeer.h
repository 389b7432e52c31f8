#pragma once
#include "ScriptedSlave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Text helpers for the ASCII links' scripted peer on a pseudo-terminal.
inline TBytes Bytes(const std::string& text)
{
    return TBytes(text.begin(), text.end());
}

// The peer's usual turn-around, then the line and its carriage return.
inline TSlaveScript AnswerLine(const std::string& line)
{
    return Answer(Bytes(line + "\r"));
}

// What the peer received, one text per request.
inline std::vector<std::string> Received(const TScriptedSlave& peer)
{
    std::vector<std::string> lines;
    for (const auto& request : peer.Requests())
        lines.emplace_back(request.begin(), request.end());
    return lines;
}

// A link of type TLink opened on a scripted peer.
template <class TLink>
class TLinkOnPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        link.SetPortName(peer.PortPath());
        link.SetActive(true);
        ASSERT_TRUE(link.GetActive()) << link.GetStatus();
    }

    TScriptedSlave peer;
    TLink link;
};
