#pragma once
#include <cstdint>
#include <vector>

// Sliding window over the last Size values of one quantity with its running
// mean. Add costs the same whatever the window length: the sum is updated by
// the overwritten and the new value, never recomputed. Not safe for
// concurrent use; the control thread is its only user while it runs.
class TFlyAverage {
public:
    TFlyAverage();

    std::int32_t GetSize() const { return Size; }
    void SetSize(std::int32_t n);
    double GetNewData() const { return NewData; }
    void SetNewData(double x);
    bool GetAccepted() const { return Accepted; }
    void SetAccepted(bool b);
    std::int32_t GetWriteIndex() const { return WriteIndex; }
    void SetWriteIndex(std::int32_t) {}
    std::int32_t GetReadIndex() const { return ReadIndex; }
    void SetReadIndex(std::int32_t i);
    double GetReadVal() const;
    void SetReadVal(double) {}
    double GetAverage() const { return Average; }
    void SetAverage(double) {}
    double GetTotalSum() const { return TotalSum; }
    void SetTotalSum(double) {}
    std::int32_t GetValCount() const { return ValCount; }
    void SetValCount(std::int32_t) {}
    double GetSigma() const { return Sigma; }
    // -1 stores CalcSKO() into Sigma; any other value is ignored.
    void SetSigma(double x);

    void Reset();
    double Add(double x);
    // Sample standard deviation of the window; 0 below six values.
    double CalcSKO() const;
    double GetMax() const;

private:
    std::vector<double> Ring;
    std::int32_t Size = 10;
    double NewData = 0;
    bool Accepted = false;
    std::int32_t WriteIndex = 0;
    std::int32_t ReadIndex = 0;
    double Average = 0;
    double TotalSum = 0;
    std::int32_t ValCount = 0;
    double Sigma = 0;
};
