#pragma once

// Fixed integer FIR pre-emphasis (31 taps) and de-emphasis (19 taps) of a pad's sample, either in
// place (through a temporary file that replaces the pad's file when complete) or into a free pad.
// One filter object per channel and kind; every job starts them with a cleared history, so the
// output depends only on the job's own sample.

#include "model/files/job_session.h"

#include <cstdint>

namespace mirra
{

// An integer FIR filter over a ring of past inputs. Each product is rounded away from zero by half
// the coefficient sum and divided by the sum with truncation; the output is clipped (above 32767
// gives 32767, below -32767 gives -32768). Output frame f is centred on input f - delay.
class CWRAMFir
{
public:
    CWRAMFir (int taps, const int16_t* coefficients, int16_t* work1, int16_t* work2, int16_t* ring);
    virtual ~CWRAMFir() = default;
    virtual void Prepare() = 0;

    int16_t Filter (int16_t x);
    void ClearHistory();
    int Taps() const noexcept { return taps; }
    int Delay() const noexcept { return delay; }
    // The ring entry i places after the write position (0 = the oldest input).
    int16_t HistoryAt (int i) const noexcept { return ring[(writeIndex + i) % ringLength]; }
    int32_t CoefficientSum() const noexcept { return coefficientSum; }

private:
    int16_t taps;
    int16_t delay;
    const int16_t* coefficients;
    int16_t lastInput = 0;
    int16_t* ring;
    int16_t ringLength;
    int16_t writeIndex = 0;
    int32_t coefficientSum = 0;
    int32_t rounding = 0;
    // Work areas the filter is built with; this form of the filter keeps its history in the ring
    // and needs neither.
    [[maybe_unused]] int16_t* work1;
    [[maybe_unused]] int16_t* work2;
};

struct CWRAMPreEmphasis_EMP
{
    int16_t history[31] {};
    int16_t workDouble[62] {};
    int16_t workSingle[31] {};
};

struct CWRAMDeEmphasis_EMP
{
    int16_t history[19] {};
    int16_t workDouble[38] {};
    int16_t workSingle[19] {};
};

class CPreEmphasis : private CWRAMPreEmphasis_EMP, public CWRAMFir
{
public:
    CPreEmphasis();
    void Prepare() override {}
};

class CDeEmphasis : private CWRAMDeEmphasis_EMP, public CWRAMFir
{
public:
    CDeEmphasis();
    void Prepare() override {}
};

extern const int16_t kPreEmphasisCoefficients[31];
extern const int16_t kDeEmphasisCoefficients[19];

// The job's request: bank 0..9, pad 0..15, kind 0 pre / 1 de, target 1 in place / 0 new pad, in
// the session the job was asked in (one not taken: the session of the moment the routine runs).
struct EmphasisRequest
{
    int32_t bank = 0;
    int32_t pad = 0;
    int32_t kind = 0;
    int32_t target = 0;
    JobSession session;
};

// Builds the job's reader, writer and the four filters (done on first use as well).
void EmphasisFiltersInit();

// Both work in the request's session: the source's facts come from the record, which must hold that
// session's content as the job starts (kJobSessionEnded otherwise, nothing done), and every file is
// the session project's (a local job never reaches the device).
// In place: 1 on success; -1 when the source is not usable, the temporary file cannot be created
// or finished, a read or write fails or the job is aborted (the pad keeps its file); -128 when the
// pad's file cannot be replaced (it keeps its old file). A switch or a connect after the start lets
// the job finish in its own project's file.
int PadPreEmphasisInPlace (const EmphasisRequest& request);
int PadDeEmphasisInPlace (const EmphasisRequest& request);
// Into the first pad without a sample file in an unprotected bank: 1 on success; -1 when the source
// is not usable; -123 when the header cannot be written; -114 otherwise (no free pad, a failed read
// or write, an abort). A failed job leaves no file in the target pad. The new pad's record (its
// region, name and the source's settings) is made only while the record still holds the session's
// content of the start; otherwise the new file is removed again and the result is kJobSessionEnded.
int PadPreEmphasisNew (const EmphasisRequest& request);
int PadDeEmphasisNew (const EmphasisRequest& request);

// The target a new-pad job in the session would use, or -1.
int EmphasisFreePad (const JobSession& session, int sourcePad);

} // namespace mirra
