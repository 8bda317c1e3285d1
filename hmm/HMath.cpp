/*
 * Numerical routines on the 1-based vectors and matrices of the memory module: clearing, copying,
 * value input and output, factorisations with the determinants and inverses built on them, and
 * random numbers. Determinants and inverses factor a scratch copy on the global stack, released by
 * Scratch on return, and then read the result off the factors. SVD reduces its copy to bidiagonal
 * form with Householder reflections and hands it to BiSVD, which finishes with plane rotations.
 * InitMathModule seeds the process-wide drand48 generator and reads the trace level. Size checks
 * call RaiseError, and the code after them still bounds its loops or returns, so it does not count
 * on that call ending the program.
 */
#include "hmm/HMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

double MIN_LOG_DIFF = -23.025850929940457;

namespace {

int mathTrace = 0;  // HMATH TRACE
// Relative size below which BiSVD treats an element as zero.
constexpr double kEps = 2.22045e-16;

// The remainder keeps the seed within 0 to 256, so it is never negative and clock seeding picks
// one of 257 random sequences.
int TimeSeed() { return int(uint32_t(std::time(nullptr)) % 257u); }

// Scratch space on the global stack, released in one go by the owner.
class Scratch {
 public:
  // Copying is ruled out because two owners would dispose of the same block twice.
  Scratch() = default;
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  ~Scratch() {
    if (first_) Dispose(&globalStack, first_);
  }
  // Allocations must be passed in the order they are made, since only the first pointer is kept
  // for the disposal. A null result clears ok_ for good, so one ok() test after several
  // allocations covers them together.
  template <class T>
  T Keep(T p) {
    if (!first_) first_ = p;
    ok_ = ok_ && p != nullptr;
    return p;
  }
  bool ok() const { return ok_; }

 private:
  void *first_ = nullptr;
  bool ok_ = true;
};

// Copies v1 to v2. After a size mismatch only the common length is copied, and further elements of
// v2 keep their old values.
template <class V>
void CopyElems(V v1, V v2, int n1, int n2, const char *who) {
  if (n1 != n2) RaiseError(5270, "%s: sizes differ %d vs %d", who, n1, n2);
  int n = std::min(n1, n2);  // never past the target
  for (int i = 1; i <= n; ++i) v2[i] = v1[i];
}

// Crout's LU decomposition with implicit partial pivoting. Products are
// formed in T, sums accumulated in double.
template <class T>
bool LUCore(T **a, int n, int *indx, T *d) {
  // vv[i] holds the reciprocal of the largest magnitude in row i, so pivots are compared relative
  // to their row. For rows (1, 100) and (1, 1) the scaled candidates are 0.01 and 1, so the second
  // row becomes the pivot although both entries are 1. A row of zeros has no such scale and ends
  // the work as singular, before *d is set.
  std::vector<double> vv(size_t(n) + 1);
  for (int i = 1; i <= n; ++i) {
    double big = 0.0;
    for (int j = 1; j <= n; ++j) big = std::max(big, double(std::fabs(a[i][j])));
    if (big == 0.0) {
      RaiseError(-1, "LUDecompose: Matrix is Singular");
      return false;
    }
    vv[i] = 1.0 / big;
  }
  *d = 1;
  for (int j = 1; j <= n; ++j) {
    // Entries above the diagonal belong to U. They need the finished entries higher up in the same
    // column, hence the upward bound on i.
    for (int i = 1; i < j; ++i) {
      double sum = a[i][j];
      for (int k = 1; k < i; ++k) sum -= T(a[i][k] * a[k][j]);
      a[i][j] = T(sum);
    }
    double big = 0.0;
    int imax = j;
    // The diagonal and the entries below it are reduced the same way, but are not yet divided by
    // the pivot, which is still being chosen here.
    for (int i = j; i <= n; ++i) {
      double sum = a[i][j];
      for (int k = 1; k < j; ++k) sum -= T(a[i][k] * a[k][j]);
      a[i][j] = T(sum);
      double dum = vv[i] * std::fabs(sum);
      if (dum >= big) {
        big = dum;
        imax = i;
      }
    }
    if (j != imax) {
      // Only the row pointers change places, not the values. A row pointer the caller took before
      // the call may therefore belong to another row afterwards.
      std::swap(a[imax], a[j]);
      *d = -*d;
      // The scale of the old row j moves along with it. Slot j is not read again, so it needs no
      // update.
      vv[imax] = vv[j];
    }
    // Records which row was exchanged with row j at this step. BackSolve must replay the exchanges
    // in the same order.
    indx[j] = imax;
    if (a[j][j] == 0) {
      RaiseError(-1, "LUDecompose: Matrix is Singular");
      return false;
    }
    if (j != n) {
      // Dividing by the pivot turns the column into the multipliers of L, whose diagonal of ones
      // is not stored.
      T dum = T(1) / a[j][j];
      for (int i = j + 1; i <= n; ++i) a[i][j] *= dum;
    }
  }
  return true;
}

// Solves A x = b in place from the factors and exchanges of LUCore: first forward through L, then
// backward through U. On return b holds x.
template <class T, class B>
void BackSolve(T **lu, int n, const int *indx, B *b) {
  // Index of the first nonzero element of b, or 0 until one is met. Leading zeros contribute
  // nothing to the sums, which saves much work for the unit vectors used in inversion.
  int ii = 0;
  for (int i = 1; i <= n; ++i) {
    int ip = indx[i];
    double sum = b[ip];
    // Undoes the row exchange while reading: the element wanted now is at ip, and the one
    // displaced moves there for a later step.
    b[ip] = b[i];
    if (ii) {
      for (int j = ii; j < i; ++j) sum -= lu[i][j] * b[j];
    } else if (sum != 0.0) {
      ii = i;
    }
    b[i] = B(sum);
  }
  // L has ones on its diagonal, so only this backward pass divides.
  for (int i = n; i >= 1; --i) {
    double sum = b[i];
    for (int j = i + 1; j <= n; ++j) sum -= lu[i][j] * b[j];
    b[i] = B(sum / lu[i][i]);
  }
}

// The determinant is the product of the diagonal of U times d, the sign left by the row exchanges.
// Rows (1, 100) and (1, 1) are swapped once, leaving 1 and 99 on the diagonal, so the result is
// -99. The product is formed in T, so float factors have float range.
template <class T>
double DiagProduct(T **lu, int n, T d) {
  T det = d;
  for (int i = 1; i <= n; ++i) det *= lu[i][i];
  return det;
}

// Column rotation of a dense matrix: (col_i, col_k) <- (c col_i + s col_k, -s col_i + c col_k).
void RotCols(DMatrix m, int i, int k, double c, double s) {
  int rows = DMatrixRows(m);
  for (int r = 1; r <= rows; ++r) {
    double x = m[r][i], y = m[r][k];
    m[r][i] = c * x + s * y;
    m[r][k] = -s * x + c * y;
  }
}

// Finds the rotation that takes (y, z) to (r, 0). For y = 3 and z = 4, r is 5, c is 0.6 and s is
// 0.8: c y + s z = 5 and -s y + c z = 0. Two zeros give the identity instead of a division by
// zero.
void Givens(double y, double z, double *c, double *s) {
  double r = std::hypot(y, z);
  if (r == 0.0) {
    *c = 1.0;
    *s = 0.0;
  } else {
    *c = y / r;
    *s = z / r;
  }
}

// Implicit-shift QR on the upper bidiagonal part of the n x n block of b,
// with rotations accumulated into u and v, so that uT * b * v stays fixed.
bool BiSVD(DMatrix b, int n, DMatrix u, DMatrix v) {
  double dnorm = 0.0, enorm = 0.0;
  for (int i = 1; i <= n; ++i) dnorm += b[i][i] * b[i][i];
  for (int i = 1; i < n; ++i) enorm += b[i][i + 1] * b[i][i + 1];
  dnorm = std::sqrt(dnorm);
  enorm = std::sqrt(enorm);
  // Diagonal elements are judged against the size of the whole block, superdiagonal ones against
  // their two diagonal neighbours.
  const double dtiny = (dnorm + enorm) * kEps;
  // Guards against input that never converges (not-a-number values).
  const long maxSteps = 100L * (n + 1) * (n + 1);
  for (long step = 0; step < maxSteps; ++step) {
    // Setting negligible elements to exactly 0 matters because the searches below compare with 0.0
    // to split the matrix into independent blocks.
    for (int i = 1; i < n; ++i)
      if (std::fabs(b[i][i + 1]) < (std::fabs(b[i][i]) + std::fabs(b[i + 1][i + 1])) * kEps)
        b[i][i + 1] = 0.0;
    for (int i = 1; i <= n; ++i)
      if (std::fabs(b[i][i]) < dtiny) b[i][i] = 0.0;
    // Rows p to q become the last block whose superdiagonal is still nonzero. What lies below q is
    // already diagonal, and q reaching 1 means the whole block is.
    int q = n;
    while (q > 1 && b[q - 1][q] == 0.0) --q;
    if (q == 1) return true;
    int p = q - 1;
    while (p > 1 && b[p - 1][p] != 0.0) --p;
    if (b[q][q] == 0.0) {
      // Chase the last superdiagonal element up out of column q.
      for (int j = q - 1; j >= p; --j) {
        // Each rotation clears b[j][q] but moves part of b[j - 1][j] into b[j - 1][q], which the
        // next, smaller j removes. At j = p the element above is zero, so the chase ends there.
        double c, s;
        Givens(b[j][j], b[j][q], &c, &s);
        RotCols(b, j, q, c, s);
        b[j][q] = 0.0;
        RotRows(v, j, q, c, s);
      }
      // The block structure has changed, so the tests and the search for p and q must run again.
      continue;
    }
    int zero = 0;
    for (int i = p; i < q && !zero; ++i)
      if (b[i][i] == 0.0) zero = i;
    if (zero) {
      // Chase the row of a zero diagonal element out to the right.
      int i = zero;
      for (int j = i + 1; j <= q; ++j) {
        // Row j takes up b[i][j], and the rotation puts a new element at b[i][j + 1] for the next
        // j to remove. After j = q row i is zero and the block splits there.
        double c, s;
        Givens(b[j][j], b[i][j], &c, &s);
        RotRows(b, j, i, c, s);
        b[i][j] = 0.0;
        RotRows(u, j, i, c, s);
      }
      continue;
    }
    // Shift from the trailing 2 x 2 block of bT * b.
    double dm = b[q - 1][q - 1], dn = b[q][q];
    // The element above dm counts only when it lies inside the block. This also keeps the row
    // index from reaching 0 when q is 2.
    double em = q - 1 > p ? b[q - 2][q - 1] : 0.0, en = b[q - 1][q];
    double t11 = dm * dm + em * em, t12 = dm * en, t22 = dn * dn + en * en;
    double mu = t22;
    // Takes the eigenvalue of the 2 x 2 block that lies nearer t22. Giving the root the sign of
    // delta avoids cancellation in the denominator. With t11 = t22 = 2 and t12 = 1, delta is 0 and
    // mu is 2 - 1 / 1 = 1, one of the eigenvalues 1 and 3. A zero t12 is left out because the
    // denominator could then be 0.
    if (t12 != 0.0) {
      double delta = (t11 - t22) / 2.0;
      double sgn = delta >= 0.0 ? 1.0 : -1.0;
      mu = t22 - t12 * t12 / (delta + sgn * std::hypot(delta, t12));
    }
    // These are the only two nonzero entries in the first column of bT * b - mu I, and they fix
    // the first rotation. The shift is never subtracted from b itself.
    double y = b[p][p] * b[p][p] - mu, z = b[p][p] * b[p][p + 1];
    for (int k = p; k < q; ++k) {
      double c, s;
      Givens(y, z, &c, &s);
      // The column rotation clears the element left two places right of the diagonal by the
      // previous step, but creates one below the diagonal at b[k + 1][k].
      RotCols(b, k, k + 1, c, s);
      // At k = p the rotation came from the shift and not from elements of b, so there is nothing
      // to clear.
      if (k > p) b[k - 1][k + 1] = 0.0;
      RotRows(v, k, k + 1, c, s);
      // The row rotation removes the element below the diagonal and pushes a new one out to b[k][k
      // + 2], which the next k takes as z. At k = q - 1 none arises within the block.
      Givens(b[k][k], b[k + 1][k], &c, &s);
      RotRows(b, k, k + 1, c, s);
      b[k + 1][k] = 0.0;
      RotRows(u, k, k + 1, c, s);
      if (k < q - 1) {
        y = b[k][k + 1];
        z = b[k][k + 2];
      }
    }
  }
  RaiseError(1, "BiSVD: no convergence");
  return false;
}

// Applies I - beta v vT (elements k on of v) to every column of m, or with
// onRows to every row.
void Reflect(DMatrix m, DVector v, double beta, int k, bool onRows) {
  if (beta == 0.0) return;
  int lines = onRows ? DMatrixRows(m) : DMatrixColumns(m);
  int len = onRows ? DMatrixColumns(m) : DMatrixRows(m);
  // Lets one loop serve both directions: line picks the column or row being changed, i the
  // position along it.
  auto at = [&](int line, int i) -> double & { return onRows ? m[line][i] : m[i][line]; };
  for (int line = 1; line <= lines; ++line) {
    double s = 0.0;
    for (int i = k; i <= len; ++i) s += v[i] * at(line, i);
    // s is now beta times the product of v and the line, so the next loop subtracts that multiple
    // of v. Positions before k stay untouched.
    s *= beta;
    for (int i = k; i <= len; ++i) at(line, i) -= s * v[i];
  }
}

}  // namespace

void InitMathModule() {
  // The clock seeds the generator here, so a caller who wants a repeatable sequence must call
  // SeedRandom with a non-negative seed after this.
  SeedRandom(-1);
  // Natural logarithm of 1e-10, about -23.02585, the same value as the initialiser, so reading it
  // before this call makes no difference.
  MIN_LOG_DIFF = std::log(1.0E-10);
  mathTrace = 0;
  ConfigParam *cParm[MAXGLOBS];
  int nParm = GetConfig("HMATH", TRUE, cParm, MAXGLOBS);
  int i;
  if (nParm > 0 && LookupConfigInt(cParm, nParm, "TRACE", &i)) mathTrace = i;
}

// ---------------------------------------------------------------------------
// Clearing and copying

void ClearIntVec(IntVec v) { std::fill(v + 1, v + 1 + IntVecLength(v), 0); }
void ClearVector(Vector v) { std::fill(v + 1, v + 1 + VectorLength(v), 0.0f); }
void ClearDVector(DVector v) { std::fill(v + 1, v + 1 + DVectorLength(v), 0.0); }
void ClearMatrix(Matrix m) {
  for (int i = 1; i <= MatrixRows(m); ++i) ClearVector(m[i]);
}
void ClearDMatrix(DMatrix m) {
  for (int i = 1; i <= DMatrixRows(m); ++i) ClearDVector(m[i]);
}
void ClearTriangularMatrix(TriangularMatrix m) {
  for (int i = 1; i <= TriangularMatrixDimension(m); ++i) ClearVector(m[i]);
}

void CopyIntVec(IntVec v1, IntVec v2) {
  CopyElems(v1, v2, IntVecLength(v1), IntVecLength(v2), "CopyIntVec");
}
void CopyVector(Vector v1, Vector v2) {
  CopyElems(v1, v2, VectorLength(v1), VectorLength(v2), "CopyVector");
}
void CopyDVector(DVector v1, DVector v2) {
  CopyElems(v1, v2, DVectorLength(v1), DVectorLength(v2), "CopyDVector");
}
void CopyMatrix(Matrix m1, Matrix m2) {
  int n1 = MatrixRows(m1), n2 = MatrixRows(m2);
  if (n1 != n2) RaiseError(5270, "CopyMatrix: row sizes differ %d vs %d", n1, n2);
  for (int i = 1; i <= std::min(n1, n2); ++i) CopyVector(m1[i], m2[i]);
}
void CopyDMatrix(DMatrix m1, DMatrix m2) {
  int n1 = DMatrixRows(m1), n2 = DMatrixRows(m2);
  if (n1 != n2) RaiseError(5270, "CopyDMatrix: row sizes differ %d vs %d", n1, n2);
  for (int i = 1; i <= std::min(n1, n2); ++i) CopyDVector(m1[i], m2[i]);
}

// Expands the stored lower triangle into a full symmetric matrix by writing each element on both
// sides of the diagonal. The bounds tests keep a mismatched target from being overrun.
void Tri2Mat(TriangularMatrix tri, Matrix m) {
  int rows = MatrixRows(m), cols = MatrixColumns(m), n = TriangularMatrixDimension(tri);
  if (rows != cols) RaiseError(5270, "Tri2Mat: target matrix not square %d vs %d", rows, cols);
  if (n != rows) RaiseError(5270, "Tri2Mat: sizes differ %d vs %d", n, rows);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      if (i <= rows && j <= cols) m[i][j] = tri[i][j];
      if (j <= rows && i <= cols) m[j][i] = tri[i][j];
    }
}

// ---------------------------------------------------------------------------
// Reading and writing

Boolean ReadVectorValues(InputSource *src, Vector v, Boolean binary) {
  return ReadFloatArray(src, v + 1, VectorLength(v), binary);
}

// Rows are read in order and reading stops at the first failure, leaving the earlier rows already
// overwritten.
Boolean ReadMatrixValues(InputSource *src, Matrix m, Boolean binary) {
  for (int i = 1; i <= MatrixRows(m); ++i)
    if (!ReadVectorValues(src, m[i], binary)) return FALSE;
  return TRUE;
}

// Values come column by column from the diagonal down, which for a symmetric matrix is its upper
// triangle row by row. For n = 3 the order is (1,1), (2,1), (3,1), (2,2), (3,2), (3,3). Neighbours
// in this order lie in different rows of m, hence one read per value.
Boolean ReadTriangularMatrixValues(InputSource *src, TriangularMatrix m, Boolean binary) {
  int n = TriangularMatrixDimension(m);
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i)
      if (!ReadFloatArray(src, &m[i][j], 1, binary)) return FALSE;
  return TRUE;
}

void WriteIntVecValues(FILE *f, IntVec v, Boolean binary) {
  WriteInt(f, v + 1, IntVecLength(v), binary);
  if (!binary) fputc('\n', f);
}

void WriteVectorValues(FILE *f, Vector v, Boolean binary) {
  WriteFloat(f, v + 1, VectorLength(v), binary);
  if (!binary) fputc('\n', f);
}

void WriteMatrixValues(FILE *f, Matrix m, Boolean binary) {
  for (int i = 1; i <= MatrixRows(m); ++i) WriteVectorValues(f, m[i], binary);
}

// Must keep the element order of ReadTriangularMatrixValues. In text form each column ends its
// line, so n = 3 gives lines of 3, 2 and 1 values.
void WriteTriangularMatrixValues(FILE *f, TriangularMatrix m, Boolean binary) {
  int n = TriangularMatrixDimension(m);
  for (int j = 1; j <= n; ++j) {
    for (int i = j; i <= n; ++i) WriteFloat(f, &m[i][j], 1, binary);
    if (!binary) fputc('\n', f);
  }
}

void DumpDVector(const char *title, DVector v, int max) {
  int n = DVectorLength(v);
  printf("%s\n   ", title);
  for (int i = 1; i <= std::min(max, n); ++i) printf("%10.4f ", v[i]);
  if (max < n) printf("...");
  printf("\n");
}

// ---------------------------------------------------------------------------
// Covariances

Boolean CholeskiDecompose(TriangularMatrix a, DMatrix l) {
  int n = TriangularMatrixDimension(a);
  for (int i = 1; i <= n; ++i) {
    for (int k = 1; k <= i; ++k) {
      double s = a[i][k];
      for (int j = 1; j < k; ++j) s -= l[i][j] * l[k][j];
      if (k == i) {
        if (s <= 0.0) return FALSE;
        l[i][i] = std::sqrt(s);
      } else {
        if (l[k][k] == 0.0) return FALSE;
        l[i][k] = s / l[k][k];
      }
    }
    // The part above the diagonal is cleared so that l can be used as a full matrix whatever it
    // held before.
    for (int j = i + 1; j <= n; ++j) l[i][j] = 0.0;
  }
  return TRUE;
}

// Returns the natural logarithm of the determinant, not the determinant: twice the sum of the logs
// of the Choleski diagonal. With the factors 2 and 2 of a matrix of determinant 16 this is 2 (ln 2
// + ln 2) = ln 16, about 2.77. Summing logs avoids the overflow or underflow of a long product. A
// failed allocation or decomposition yields 0.
float CovDet(TriangularMatrix c) {
  int n = TriangularMatrixDimension(c);
  Scratch scratch;
  DMatrix l = scratch.Keep(NewDMatrix(&globalStack, n, n));
  if (!scratch.ok()) return 0.0f;
  if (!CholeskiDecompose(c, l)) {
    RaiseError(5220, "CovDet: [%f ...] not invertible", n > 0 ? double(c[1][1]) : 0.0);
    return 0.0f;
  }
  float sum = 0.0f;
  for (int i = 1; i <= n; ++i) sum = float(double(sum) + std::log(l[i][i]));
  return sum * 2.0f;
}

// Computes prod = a * c * aT in two steps through r = a * c. For a = (1 2) and c = diag(2, 3), r
// is (2 6) and prod is 2 + 12 = 14. While prod is being filled a is still read, so the two must
// not share storage.
void LinTranQuaProd(Matrix prod, Matrix a, Matrix c) {
  int cr = MatrixRows(c), cc = MatrixColumns(c);
  if (cr != cc) {
    RaiseError(999, "HMath: LinTranQuaProd: Matrix C is not square!\n");
    return;
  }
  int ar = MatrixRows(a), ac = MatrixColumns(a);
  Scratch scratch;
  Matrix r = scratch.Keep(CreateMatrix(&globalStack, ar, cr));
  if (!scratch.ok()) return;
  int inner = std::min(ac, cc);
  for (int i = 1; i <= ar; ++i)
    for (int j = 1; j <= cr; ++j) {
      float s = 0.0f;
      // Reads c along row j instead of down column j, which is the same only because c is expected
      // to be symmetric.
      for (int k = 1; k <= inner; ++k) s += a[i][k] * c[j][k];
      r[i][j] = s;
    }
  int pr = std::min(MatrixRows(prod), ar), pc = MatrixColumns(prod);
  int lmax = std::min(cr, ac);
  for (int j = 1; j <= pr; ++j)
    for (int k = 1; k <= j && k <= ar; ++k) {
      float s = 0.0f;
      for (int l = 1; l <= lmax; ++l) s += r[j][l] * a[k][l];
      // A symmetric c makes the product symmetric, so only k up to j is computed and then
      // mirrored.
      if (k <= pc) prod[j][k] = s;
      if (j <= pc && k <= MatrixRows(prod)) prod[k][j] = s;
    }
}

// ---------------------------------------------------------------------------
// Singular value decomposition

void SetIdentityDMatrix(DMatrix m) {
  int rows = DMatrixRows(m), cols = DMatrixColumns(m);
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= cols; ++j) m[i][j] = i == j ? 1.0 : 0.0;
}

// Turns elements k to n of x into the vector v for which I - beta v vT maps them to (newx, 0,
// ...). For x = (3, 4) and k = 1, sigma is 5, beta is 1 / (5 * 8) = 0.025, newx is -5 and x
// becomes (8, 4). All zeros return beta 0, which Reflect takes as nothing to do.
double HouseholderVector(DVector x, int k, int n, double *newx) {
  double sigma = 0.0;
  for (int i = k; i <= n; ++i) sigma += x[i] * x[i];
  sigma = std::sqrt(sigma);
  if (sigma == 0.0) {
    *newx = 0.0;
    return 0.0;
  }
  double beta = 1.0 / (sigma * (sigma + std::fabs(x[k])));
  // Giving the new value the sign opposite to x[k] makes the subtraction below add magnitudes, so
  // no digits cancel.
  if (x[k] > 0.0) sigma = -sigma;
  *newx = sigma;
  x[k] -= sigma;
  return beta;
}

void HholdTrCols(DMatrix m, DVector v, double beta, int k) {
  if (!m || !v) {
    RaiseError(1, "HholdTrCols: matrix or vector is NULL!");
    return;
  }
  int rows = DMatrixRows(m), cols = DMatrixColumns(m);
  if (DVectorLength(v) != rows) {
    RaiseError(1, "HholdTrCols: hh vector size must = number of M columns");
    return;
  }
  if (k < 1 || k > rows) {
    RaiseError(1, "HholdTrCols: Bounds matrix/vec size error i=%d j=%d n=%d", k, cols, rows);
    return;
  }
  Reflect(m, v, beta, k, false);
}

void HholdTrRows(DMatrix m, DVector v, double beta, int k) {
  if (!m || !v) {
    RaiseError(1, "HholdTrRows: matrix or vector is NULL!");
    return;
  }
  int rows = DMatrixRows(m), cols = DMatrixColumns(m);
  if (DVectorLength(v) != cols) {
    RaiseError(1, "HholdTrRows: hh vector size must = number of M columns");
    return;
  }
  if (k < 1 || k > cols) {
    RaiseError(1, "HholdTrRows: Bounds matrix/vec size error i=%d j=%d m=%d n=%d", 1, k, rows,
               cols);
    return;
  }
  Reflect(m, v, beta, k, true);
}

// Row counterpart of RotCols: row i becomes c row_i + s row_k, and row k becomes -s row_i + c
// row_k.
void RotRows(DMatrix m, int i, int k, double c, double s) {
  int rows = DMatrixRows(m);
  if (i < 1 || k < 1 || i > rows || k > rows) {
    RaiseError(1, "RotRows: Index tooo big i=%d k=%d\n", i, k);
    return;
  }
  int cols = DMatrixColumns(m);
  for (int j = 1; j <= cols; ++j) {
    double x = m[i][j], y = m[k][j];
    m[i][j] = c * x + s * y;
    m[k][j] = -s * x + c * y;
  }
}

// Factors a as uT * diag(w) * v, so the singular vectors are the rows of u and v. For an m x n
// matrix u must be m x m, v n x n and w as long as the smaller of m and n. The values in w are not
// sorted, and a is left unchanged.
void SVD(DMatrix a, DMatrix u, DMatrix v, DVector w) {
  if (!a) {
    RaiseError(1, "svd: Matrix A is null");
    return;
  }
  if (!u || !v || !w) {
    RaiseError(1, "SVD: The svd matrices and vector must be initialised b4 call");
    return;
  }
  int m = DMatrixRows(a), n = DMatrixColumns(a);
  bool wide = m < n;  // decompose the transpose, whose factors swap places
  int rows = wide ? n : m, cols = wide ? m : n;
  DMatrix uu = wide ? v : u, vv = wide ? u : v;
  if (DMatrixRows(uu) != rows || DMatrixColumns(uu) != rows || DMatrixRows(vv) != cols ||
      DMatrixColumns(vv) != cols) {
    RaiseError(1, "BiSVD: Error Matrix sizes!");
    return;
  }
  if (DVectorLength(w) != cols) {
    RaiseError(1, "BiSVD: Error with the vector sizes!");
    return;
  }
  Scratch scratch;
  DMatrix q = scratch.Keep(NewDMatrix(&globalStack, rows, cols));
  DVector hcol = scratch.Keep(NewDVector(&globalStack, rows));
  DVector hrow = scratch.Keep(NewDVector(&globalStack, cols));
  if (!scratch.ok()) return;
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= cols; ++j) q[i][j] = wide ? a[j][i] : a[i][j];
  // Reflections and rotations act on the rows of both factors from here on, which is why they end
  // up holding the vectors as rows.
  SetIdentityDMatrix(uu);
  SetIdentityDMatrix(vv);

  // Bidiagonalise: uu * q * vvT stays the transformed matrix.
  for (int k = 1; k <= cols; ++k) {
    ClearDVector(hcol);
    for (int i = k; i <= rows; ++i) hcol[i] = q[i][k];
    double diag;
    double beta = HouseholderVector(hcol, k, rows, &diag);
    if (beta != 0.0) {
      HholdTrCols(q, hcol, beta, k);
      HholdTrCols(uu, hcol, beta, k);
      // Stores the known results exactly. Rounding residue left in these places would otherwise be
      // mixed into other elements by the later rotations, which run over whole rows and columns.
      q[k][k] = diag;
      for (int i = k + 1; i <= rows; ++i) q[i][k] = 0.0;
    }
    // Works from column k + 1, so the zeros just made in column k survive. The last column has
    // nothing to its right.
    if (k < cols) {
      ClearDVector(hrow);
      for (int j = k + 1; j <= cols; ++j) hrow[j] = q[k][j];
      beta = HouseholderVector(hrow, k + 1, cols, &diag);
      if (beta != 0.0) {
        HholdTrRows(q, hrow, beta, k + 1);
        HholdTrCols(vv, hrow, beta, k + 1);
        q[k][k + 1] = diag;
        for (int j = k + 2; j <= cols; ++j) q[k][j] = 0.0;
      }
    }
  }
  BiSVD(q, cols, uu, vv);
  for (int i = 1; i <= cols; ++i) {
    w[i] = q[i][i];
    // Singular values must not be negative. Flipping the matching row of uu together with the sign
    // leaves the product unchanged.
    if (w[i] < 0.0) {
      w[i] = -w[i];
      for (int j = 1; j <= rows; ++j) uu[i][j] = -uu[i][j];
    }
  }
}

// Inverts a square a as vT * diag(1 / w) * u and leaves the factors in u, w and v for the caller.
void InvSVD(DMatrix a, DMatrix u, DVector w, DMatrix v, DMatrix result) {
  int n = DMatrixRows(a);
  if (n != DMatrixColumns(a)) {
    RaiseError(1, "InvSVD: Matrix inversion only for symmetric matrices!\n");
    return;
  }
  SVD(a, u, v, w);
  // The maximum has to be searched for because SVD does not sort w.
  double wmax = 0.0;
  for (int i = 1; i <= n; ++i) wmax = std::max(wmax, w[i]);
  // Values below 1e-8 of the largest are set to zero and skipped in the sum, which gives a
  // pseudo-inverse for a near-singular matrix. With a largest value of 4 the limit is 4e-8.
  double thresh = 1.0E-8 * wmax;
  for (int i = 1; i <= n; ++i) {
    if (w[i] < thresh) {
      if (mathTrace > 0) printf("%d (%e) ", i, w[i]);
      w[i] = 0.0;
    }
  }
  if (mathTrace > 0) printf("\n");
  int rn = std::min(n, DMatrixRows(result)), rc = std::min(n, DMatrixColumns(result));
  for (int j = 1; j <= rn; ++j)
    for (int k = 1; k <= rc; ++k) {
      double s = 0.0;
      for (int l = 1; l <= n; ++l)
        if (w[l] > 0.0) s += v[l][j] * u[l][k] / w[l];
      result[j][k] = s;
    }
}

// ---------------------------------------------------------------------------
// LU decomposition, determinants, inverses

Boolean LUDecompose(Matrix a, int *indx, float *d) {
  // Overwrites a with both factors. indx is used from 1 to n and so needs n + 1 entries.
  return LUCore(a, MatrixRows(a), indx, d) ? TRUE : FALSE;
}

Boolean LUDecomposeD(DMatrix a, int *indx, double *d) {
  return LUCore(a, DMatrixRows(a), indx, d) ? TRUE : FALSE;
}

void LUBackSolve(DMatrix lu, int *indx, DVector b) { BackSolve(lu, DMatrixRows(lu), indx, b); }

float MatrixDeterminant(Matrix m) {
  int n = MatrixRows(m);
  Scratch scratch;
  Matrix a = scratch.Keep(CreateMatrix(&globalStack, n, n));
  if (!scratch.ok()) return 0.0f;
  CopyMatrix(m, a);
  std::vector<int> indx(size_t(n) + 1);
  float d;
  if (!LUDecompose(a, indx.data(), &d)) return 0.0f;
  return float(DiagProduct(a, n, d));
}

// Returns the determinant and fills inv one column at a time by solving for each unit vector. If m
// is singular it returns 0 and leaves inv untouched. Since the factors come from a copy, inv may
// be m itself.
float InvertMatrix(Matrix m, Matrix inv) {
  int n = MatrixRows(m);
  Scratch scratch;
  Matrix a = scratch.Keep(CreateMatrix(&globalStack, n, n));
  if (!scratch.ok()) return 0.0f;
  CopyMatrix(m, a);
  std::vector<int> indx(size_t(n) + 1);
  float d;
  if (!LUDecompose(a, indx.data(), &d)) return 0.0f;
  float det = float(DiagProduct(a, n, d));
  int rows = std::min(n, MatrixRows(inv)), cols = std::min(n, MatrixColumns(inv));
  std::vector<float> col(size_t(n) + 1);
  for (int j = 1; j <= n; ++j) {
    std::fill(col.begin(), col.end(), 0.0f);
    col[j] = 1.0f;
    BackSolve(a, n, indx.data(), col.data());
    if (j <= cols)
      for (int i = 1; i <= rows; ++i) inv[i][j] = col[i];
  }
  return det;
}

// Solving for unit vector r gives column r of the inverse, and times the determinant this is row r
// of the cofactors. For rows (1, 2) and (3, 4) with r = 1, det is -2, the column is (-2, 1.5) and
// out is (4, -3). On a bad r or a singular a it returns 0 without writing out.
double CofactorRow(DMatrix a, int r, DVector out) {
  int n = DMatrixRows(a);
  if (r < 1 || r > n) return 0.0;
  Scratch scratch;
  DMatrix lu = scratch.Keep(NewDMatrix(&globalStack, n, n));
  if (!scratch.ok()) return 0.0;
  CopyDMatrix(a, lu);
  std::vector<int> indx(size_t(n) + 1);
  double d;
  if (!LUDecomposeD(lu, indx.data(), &d)) return 0.0;
  double det = DiagProduct(lu, n, d);
  std::vector<double> b(size_t(n) + 1, 0.0);
  b[r] = 1.0;
  BackSolve(lu, n, indx.data(), b.data());
  int on = std::min(n, DVectorLength(out));
  for (int i = 1; i <= on; ++i) out[i] = det * b[i];
  return det;
}

// ---------------------------------------------------------------------------
// Log arithmetic and random numbers

double SafeExp(double x) { return x < LSMALL ? 0.0 : std::exp(x); }

// A negative seed stands for one taken from the clock.
void SeedRandom(int seed) { srand48(seed < 0 ? TimeSeed() : seed); }

// Draws from 0 up to but not including 1. Each call advances the one drand48 sequence of the
// process, so added or reordered calls change what later callers get.
float RandomValue() {
  float r = float(drand48());
  // Rounding to float must not reach 1.
  return r < 1.0f ? r : std::nextafter(1.0f, 0.0f);
}
