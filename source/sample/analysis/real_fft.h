#pragma once

// A real discrete Fourier transform of power-of-two length in the packed layout that the tempo
// detector works with (n real values a(0..n-1)):
//  - forward: a(0) = sum of x(j); a(1) = sum of x(j) (-1)^j; for 0 < k < n/2,
//    a(2k) = sum of x(j) cos(2 pi j k / n) and a(2k + 1) = + sum of x(j) sin(2 pi j k / n);
//  - inverse from that layout: a(j) = (a(0) + a(1) (-1)^j) / 2 + sum over 0 < k < n/2 of
//    (a(2k) cos + a(2k + 1) sin), which is n/2 times the values that were transformed.
// The transform runs in double precision over float arrays. Its twiddle table lives in one
// process-wide work area that grows to the largest length asked for; only the sample task's thread
// uses it.

#include <vector>

namespace mirra
{

struct OouraWorkArea
{
    std::vector<int> ip;   // bit-reversal permutation of the half-length complex transform
    std::vector<double> w; // cos and sin of 2 pi k / n for k < n/2, interleaved
    int n = 0;             // the length the tables were made for; 0 when none
};

OouraWorkArea& GetOouraWorkArea();

// The transform of n values (n a power of two, at least 4) in place: isgn 1 forward, -1 inverse.
// The work area grows when it was made for less than n. Other n, or a null array, do nothing.
void rdft (int n, int isgn, float* a);

class COouraFFT
{
public:
    // Stores n; when the work area was made for less than n it is made again for n.
    void Init (int n);
    // Releases the work area for every user; the next Init or transform makes it again.
    static void Free();
    void Forward (float* a) const;
    void Inverse (float* a) const;
    // Inverse, then every value times 2/n: the values that were transformed.
    void InverseScaled (float* a) const;
    int Size() const noexcept { return n; }

private:
    int n = 0;
};

} // namespace mirra
