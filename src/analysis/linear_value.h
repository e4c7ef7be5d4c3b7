#ifndef OSTRA_ANALYSIS_LINEAR_VALUE_H_
#define OSTRA_ANALYSIS_LINEAR_VALUE_H_

// A value linear in a row's concentrations c (k components): a'c + b, its
// standard error sqrt(a'Ca) from their covariance C (row-major k x k), and
// its response a'rho, where c moves by -h rho per unit h of a term given
// after the fit (the cosmic term).

#include <cmath>
#include <cstddef>

namespace ostra {

struct TLinearValue {
  double value;
  double error;
  double response;
};

inline TLinearValue linearValue(const double* a, double b, const double* conc, const double* cov, const double* rho,
                                size_t k) {
  TLinearValue out{b, 0.0, 0.0};
  double variance = 0;
  for (size_t i = 0; i < k; ++i) {
    if (a[i] == 0) continue;
    out.value += a[i] * conc[i];
    out.response += a[i] * rho[i];
    for (size_t j = 0; j < k; ++j) {
      if (a[j] != 0) variance += a[i] * cov[i * k + j] * a[j];
    }
  }
  out.error = std::sqrt(variance);
  return out;
}

}  // namespace ostra

#endif  // OSTRA_ANALYSIS_LINEAR_VALUE_H_
