// HMath: numeric operations shared by the toolkit.
//
// Clearing, copying, reading and writing the 1-based vectors and matrices of
// HMem; Choleski factors and covariance determinants; the quadratic form of a
// linear transform; singular value decomposition with a pseudo-inverse; LU
// decomposition with determinants, inverses and cofactors; log-domain
// addition; random numbers. Scratch space comes from globalStack and is
// released before each operation returns.
#pragma once

#include <cmath>
#include <cstdio>

#include "hmm/HMem.h"
#include "hmm/HShell.h"

using LogFloat = float;
using LogDouble = double;

constexpr double LZERO = -1.0E10;  // log of zero
constexpr double LSMALL = -0.5E10; // log values below this count as zero
constexpr double MINEARG = -708.3; // lowest exp() argument
constexpr double MINLARG = 2.45E-308; // lowest log() argument
// ln(1e-10): below this difference LogSum ignores the smaller value.
extern double MIN_LOG_DIFF;

void InitMathModule();

void ClearIntVec(IntVec v);
void ClearVector(Vector v);
void ClearDVector(DVector v);
void ClearMatrix(Matrix m);
void ClearDMatrix(DMatrix m);
void ClearTriangularMatrix(TriangularMatrix m);
void CopyIntVec(IntVec v1, IntVec v2);
void CopyVector(Vector v1, Vector v2);
void CopyDVector(DVector v1, DVector v2);
void CopyMatrix(Matrix m1, Matrix m2);
void CopyDMatrix(DMatrix m1, DMatrix m2);
void Tri2Mat(TriangularMatrix tri, Matrix m);

Boolean ReadVectorValues(InputSource *src, Vector v, Boolean binary);
Boolean ReadMatrixValues(InputSource *src, Matrix m, Boolean binary);
Boolean ReadTriangularMatrixValues(InputSource *src, TriangularMatrix m, Boolean binary);
void WriteIntVecValues(FILE *f, IntVec v, Boolean binary);
void WriteVectorValues(FILE *f, Vector v, Boolean binary);
void WriteMatrixValues(FILE *f, Matrix m, Boolean binary);
void WriteTriangularMatrixValues(FILE *f, TriangularMatrix m, Boolean binary);
void DumpDVector(const char *title, DVector v, int max);

Boolean CholeskiDecompose(TriangularMatrix a, DMatrix l);
float CovDet(TriangularMatrix c);
void LinTranQuaProd(Matrix prod, Matrix a, Matrix c);

// a = uT * diag(w) * v; singular vectors are the rows of u and v.
void SVD(DMatrix a, DMatrix u, DMatrix v, DVector w);
void InvSVD(DMatrix a, DMatrix u, DVector w, DMatrix v, DMatrix result);
void SetIdentityDMatrix(DMatrix m);
// Steps of SVD, usable on their own. HouseholderVector turns x[k..n] into a
// reflection vector, returns beta and stores the new diagonal value in *newx.
double HouseholderVector(DVector x, int k, int n, double *newx);
// Applies I - beta*v*vT to the columns (rows) of m for rows (columns) from k.
void HholdTrCols(DMatrix m, DVector v, double beta, int k);
void HholdTrRows(DMatrix m, DVector v, double beta, int k);
// Plane rotation of rows i and k of m: (c s; -s c).
void RotRows(DMatrix m, int i, int k, double c, double s);

// LU decomposition (Crout, implicit partial pivoting); indx has n+1 slots.
// The float form warns -1 and stops on a singular matrix (returns FALSE).
Boolean LUDecompose(Matrix a, int *indx, float *d);
Boolean LUDecomposeD(DMatrix a, int *indx, double *d);
void LUBackSolve(DMatrix lu, int *indx, DVector b);
float MatrixDeterminant(Matrix m);
float InvertMatrix(Matrix m, Matrix inv);
double CofactorRow(DMatrix a, int r, DVector out);

// log(exp(x) + exp(y)); inline, as the recogniser calls it for every
// mixture component of every state on every frame.
inline double LogSum(double x, double y) {
  double hi = x > y ? x : y, lo = x > y ? y : x;
  double diff = lo - hi;
  if (diff < MIN_LOG_DIFF) return hi < LSMALL ? LZERO : hi;
  return hi + std::log(1.0 + std::exp(diff));
}
double SafeExp(double x);

void SeedRandom(int seed);
float RandomValue();
