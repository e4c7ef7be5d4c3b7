/*
 * Reference least-squares fits built from dense matrices over all channels, for comparing the fit
 * engine bit for bit. Fit stores the standards as an L × N matrix and the 0/1 channel mask.
 * chiSquared and nnls load the measured spectrum, apply weights and solve the normal equations in
 * updateSolution. finish then scores the unweighted model into a Result. The field fitted carries
 * state from one pass to the next: the second pass weights each channel by the model of the first.
 * Every call starts with an unweighted pass, so nothing leaks between calls.
 */
#ifndef OSTRA_TESTS_GAMMATOOLS_FIT_ENGINE_REFERENCE_H_
#define OSTRA_TESTS_GAMMATOOLS_FIT_ENGINE_REFERENCE_H_

// The least-squares methods of the fit engine computed the plain way: every
// matrix formed in full over all channels, every product by a fresh
// matrix multiplication, evaluated left to right. The engine skips and caches
// work; its results must equal these to the bit.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "gammatools/matrix.h"

namespace ostra {
namespace reference {

using Matrix = std::vector<std::vector<double>>;

inline Matrix zeros(size_t rows, size_t cols) { return Matrix(rows, std::vector<double>(cols, 0.0)); }

// Rows come from a and columns from b; a's column count must equal b's row count. Each sum runs
// over k in order, so rounding is fixed.
inline Matrix product(const Matrix& a, const Matrix& b) {
  Matrix c = zeros(a.size(), b.empty() ? 0 : b[0].size());
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < c[i].size(); ++j) {
      double sum = 0.0;
      for (size_t k = 0; k < b.size(); ++k) sum += a[i][k] * b[k][j];
      c[i][j] = sum;
    }
  }
  return c;
}

inline Matrix transpose(const Matrix& a) {
  // An empty matrix transposes to an empty one.
  Matrix t = zeros(a.empty() ? 0 : a[0].size(), a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < a[i].size(); ++j) t[j][i] = a[i][j];
  }
  return t;
}

// Inversion itself is tested on its own; the reference borrows it.
inline bool inverse(const Matrix& a, Matrix& out) {
  TMatrix m(a.size(), a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < a.size(); ++j) m[i][j] = a[i][j];
  }
  // On failure `out` is left untouched.
  if (!m.invert()) return false;
  out = zeros(a.size(), a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < a.size(); ++j) out[i][j] = m[i][j];
  }
  return true;
}

// errors, chi2 and delta are float, as the engine reports them; ok stays false when the result is
// a failure.
struct Result {
  bool ok = false;
  std::vector<double> coefficients;
  std::vector<float> errors;
  float chi2 = 0;
  float delta = 0;
};

class Fit {
 public:
  // standards[n][i]: channel i of standard spectrum n; active[i]: 0 or 1.
  Fit(const std::vector<std::vector<float>>& standards, const std::vector<uint8_t>& active)
      : N(standards.size()), L(active.size()), a(active), E(zeros(L, N)), fitted(zeros(L, 1)) {
    // The standards are transposed into E, so each column is one standard.
    for (size_t n = 0; n < N; ++n) {
      for (size_t i = 0; i < L; ++i) E[i][n] = standards[n][i];
    }
  }

  Result chiSquared(const std::vector<float>& measured) {
    load(measured);
    std::vector<bool> included(N, true);
    // Pass 0 is unweighted. Pass 1 is weighted by the fitted model that pass 0 left in `fitted`.
    for (int pass = 0; pass < 2; ++pass) {
      applyWeights(pass == 0);
      updateSolution(included);
    }
    Result r;
    r.ok = true;
    for (size_t n = 0; n < N; ++n) {
      r.coefficients.push_back(x[n][0]);
      // The error is the square root of the covariance diagonal, or 0 when that is not positive.
      r.errors.push_back(coVar[n][n] > 0 ? static_cast<float>(std::sqrt(coVar[n][n])) : 0.0f);
    }
    return finish(r);
  }

  Result nnls(const std::vector<float>& measured) {
    load(measured);
    Result r;
    std::vector<double>& c = r.coefficients;
    std::vector<float>& err = r.errors;
    // Each pass starts from an empty set with all coefficients at 0.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<bool> included(N, false);
      c.assign(N, 0.0);
      err.assign(N, 0.0f);
      applyWeights(pass == 0);
      size_t corrections = 0;
      for (;;) {
        Matrix cm = zeros(N, 1);
        for (size_t n = 0; n < N; ++n) cm[n][0] = c[n];
        fitted = product(EW, cm);
        Matrix delta = zeros(L, 1);
        for (size_t i = 0; i < L; ++i) delta[i][0] = a[i] * (YW[i][0] - fitted[i][0]);
        // The gradient of the residual over the excluded standards decides which one enters.
        // Channels outside the mask contribute nothing through a[i].
        const Matrix dual = product(transpose(EW), delta);
        double largest = 0;
        size_t entering = N;
        for (size_t j = 0; j < N; ++j) {
          if (!included[j] && dual[j][0] > largest) {
            largest = dual[j][0];
            entering = j;
          }
        }
        // If no excluded standard would lower the residual by more than 1e-14, the pass ends.
        if (largest < 1e-14) break;
        included[entering] = true;
        for (;;) {
          updateSolution(included);
          bool negative = false;
          for (double v : xIncluded) negative = negative || v < 0;
          if (!negative) break;
          // The correction steps are bounded by N*N. Beyond that the result is -1 everywhere and
          // ok is false.
          if (corrections > N * N) {
            r.coefficients.assign(N, -1.0);
            r.errors.assign(N, -1.0f);
            return r;
          }
          double alpha = 1;
          size_t m = 0;
          for (size_t n = 0; n < N; ++n) {
            if (!included[n]) continue;
            const double z = xIncluded[m++];
            // The step is limited by the included coefficient that would cross zero first. For
            // example, c = 0.4 and z = -0.1 give alpha = 0.4 / 0.5 = 0.8. A coefficient already
            // equal to its nonpositive target stops the step (alpha 0).
            if (z < 1e-14) alpha = c[n] == z ? 0 : std::min(alpha, c[n] / (c[n] - z));
          }
          m = 0;
          for (size_t n = 0; n < N; ++n) {
            if (included[n]) {
              c[n] = c[n] + alpha * (xIncluded[m++] - c[n]);
              // A coefficient driven to about zero leaves the set, so the next solve drops it.
              if (std::fabs(c[n]) < 1e-14) included[n] = false;
            } else {
              c[n] = (1 - alpha) * c[n];
            }
          }
          ++corrections;
        }
        c.assign(N, 0.0);
        err.assign(N, 0.0f);
        size_t m = 0;
        for (size_t n = 0; n < N; ++n) {
          if (!included[n]) continue;
          c[n] = xIncluded[m];
          // coVar is indexed by position within the included standards, not by standard number.
          err[n] = coVar[m][m] > 0 ? static_cast<float>(std::sqrt(coVar[m][m])) : 0.0f;
          ++m;
        }
      }
    }
    r.ok = true;
    return finish(r);
  }

 private:
  void load(const std::vector<float>& measured) {
    Y = zeros(L, 1);
    // measured must hold at least L values.
    for (size_t i = 0; i < L; ++i) Y[i][0] = measured[i];
  }

  void applyWeights(bool unweighted) {
    EW = zeros(L, N);
    YW = zeros(L, 1);
    for (size_t i = 0; i < L; ++i) {
      // Weight a[i] masks the channel. In the weighted pass, 1 / sqrt(model) makes the normal
      // equations weight by 1 / model. A model below 1 keeps the plain mask weight, so it avoids
      // huge or undefined weights.
      const double w = unweighted || fitted[i][0] < 1 ? a[i] : a[i] / std::sqrt(fitted[i][0]);
      for (size_t j = 0; j < N; ++j) EW[i][j] = w * E[i][j];
      YW[i][0] = w * Y[i][0];
    }
  }

  void updateSolution(const std::vector<bool>& included) {
    std::vector<size_t> columns;
    for (size_t j = 0; j < N; ++j) {
      if (included[j]) columns.push_back(j);
    }
    Matrix A = zeros(L, columns.size());
    for (size_t i = 0; i < L; ++i) {
      for (size_t m = 0; m < columns.size(); ++m) A[i][m] = EW[i][columns[m]];
    }
    const Matrix At = transpose(A);
    // The normal matrix AᵗA over the included columns is inverted, and its inverse is kept as the
    // covariance.
    if (!inverse(product(At, A), coVar)) throw std::runtime_error("singular");
    // Evaluated left to right as (coVar·Aᵗ)·YW, the order the engine must reproduce.
    const Matrix solution = product(product(coVar, At), YW);
    xIncluded.clear();
    x = zeros(N, 1);
    for (size_t m = 0; m < columns.size(); ++m) {
      xIncluded.push_back(solution[m][0]);
      x[columns[m]][0] = solution[m][0];
    }
    // fitted here is the weighted model, which the next applyWeights reads.
    fitted = product(EW, x);
  }

  Result finish(Result r) {
    Matrix c = zeros(N, 1);
    for (size_t n = 0; n < N; ++n) c[n][0] = r.coefficients[n];
    // The score uses the unweighted model E·c against the raw counts.
    fitted = product(E, c);
    for (size_t i = 0; i < L; ++i) {
      const double d = fitted[i][0] - Y[i][0];
      if (a[i] != 0 && std::fabs(fitted[i][0]) > 1e-14) {
        // chi2 counts only masked channels with a model away from zero.
        r.chi2 = static_cast<float>(r.chi2 + d * d / std::fabs(fitted[i][0]));
      }
      // delta adds a[i]·d² over every channel, so a non-finite count outside the mask still turns
      // it into NaN through 0·inf.
      r.delta = static_cast<float>(r.delta + a[i] * (d * d));
    }
    return r;
  }

  size_t N;
  size_t L;
  std::vector<uint8_t> a;
  Matrix E, Y, EW, YW, fitted, coVar, x;
  std::vector<double> xIncluded;
};

}  // namespace reference
}  // namespace ostra

#endif  // OSTRA_TESTS_GAMMATOOLS_FIT_ENGINE_REFERENCE_H_
