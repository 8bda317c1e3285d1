// Maths: log arithmetic, covariances, decompositions, inverses, element I/O.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "hmm/HMath.h"
#include "test_hshell_util.h"

namespace {

// Gives each maths test its own stack heap and short builders for literal matrices. M, D and T
// copy nested brace lists into heap objects whose rows and columns count from 1, and a test hands
// these to the routine under test and compares the result with hand-worked values. Matrices are
// not freed one by one: they live until TearDown deletes the heap. Failing input is run inside
// Capture, which returns the printed output and error text, so a test can check both the message
// and what was left in the target. TearDown also requires an empty global stack, so a routine that
// leaves early must still release its scratch space.
class Maths : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    InitMathModule();
    CreateHeap(&heap, "maths", MSTAK, 1, 1.0f, 4096, MAX_HEAP_ELEMS);
  }
  void TearDown() override {
    // Every operation gives its scratch space back.
    EXPECT_EQ(globalStack.used, 0u);
    DeleteHeap(&heap);
    ToolkitTest::TearDown();
  }
  // The column count comes from the first row alone, so the list needs at least one row and no
  // later row may be longer than the first. A shorter row would leave its last elements unset.
  Matrix M(std::initializer_list<std::initializer_list<float>> rows) {
    Matrix m = CreateMatrix(&heap, int(rows.size()), int(rows.begin()->size()));
    int i = 1;
    for (auto &r : rows) {
      int j = 1;
      for (float v : r) m[i][j++] = v;
      ++i;
    }
    return m;
  }
  DMatrix D(std::initializer_list<std::initializer_list<double>> rows) {
    DMatrix m = NewDMatrix(&heap, int(rows.size()), int(rows.begin()->size()));
    int i = 1;
    for (auto &r : rows) {
      int j = 1;
      for (double v : r) m[i][j++] = v;
      ++i;
    }
    return m;
  }
  // Takes the lower triangle only: row i lists its i elements up to the diagonal, as in {{4}, {12,
  // 37}, {-16, -43, 98}}. The size is the number of rows.
  TriangularMatrix T(std::initializer_list<std::initializer_list<float>> rows) {
    TriangularMatrix t = NewTriangularMatrix(&heap, int(rows.size()));
    int i = 1;
    for (auto &r : rows) {
      int j = 1;
      for (float v : r) t[i][j++] = v;
      ++i;
    }
    return t;
  }
  MemoryHeap heap;
};

}  // namespace

TEST_F(Maths, LogSumEdgeCases) {
  EXPECT_DOUBLE_EQ(MIN_LOG_DIFF, std::log(1e-10));
  EXPECT_DOUBLE_EQ(LogSum(0, 0), std::log(2.0));
  // ln(1e-10) is about -23.03, so a gap of 30 makes the smaller term vanish and the result is the
  // larger one itself. Really adding it would give about 9e-14, which this comparison would
  // reject.
  EXPECT_DOUBLE_EQ(LogSum(-30, 0), 0.0);
  EXPECT_DOUBLE_EQ(LogSum(0, -30), 0.0);
  EXPECT_DOUBLE_EQ(LogSum(-1e10, -3), -3.0);
  // Two equal terms have gap 0, so they are summed in the normal way even this far down.
  EXPECT_DOUBLE_EQ(LogSum(-1e10, -1e10), -1e10 + std::log(2.0));
  // The gap of 1e9 drops the smaller term, but the larger one is not returned as it stands: lying
  // below LSMALL, it becomes LZERO.
  EXPECT_DOUBLE_EQ(LogSum(-6e9, -7e9), LZERO);  // both below LSMALL
  EXPECT_NEAR(LogSum(std::log(0.25), std::log(0.5)), std::log(0.75), 1e-15);
  EXPECT_EQ(SafeExp(-6e9), 0.0);
  EXPECT_EQ(SafeExp(0), 1.0);
  EXPECT_DOUBLE_EQ(SafeExp(-2), std::exp(-2.0));
}

TEST_F(Maths, CholeskiKnownFactor) {
  // [[4 12 -16] [12 37 -43] [-16 -43 98]] = L LT with L = [[2] [6 1] [-8 5 3]].
  TriangularMatrix a = T({{4}, {12, 37}, {-16, -43, 98}});
  DMatrix l = NewDMatrix(&heap, 3, 3);
  ASSERT_TRUE(CholeskiDecompose(a, l));
  const double want[3][3] = {{2, 0, 0}, {6, 1, 0}, {-8, 5, 3}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_DOUBLE_EQ(l[i][j], want[i - 1][j - 1]);
  EXPECT_NEAR(CovDet(a), std::log(36.0), 1e-5);  // (2 * 1 * 3) squared

  // Stands for [[1 2] [2 1]]. The second pivot is 1 - 2 * 2 = -3, which has no real square root,
  // so the factorisation must return false.
  TriangularMatrix indefinite = T({{1}, {2, 1}});
  EXPECT_FALSE(CholeskiDecompose(indefinite, NewDMatrix(&heap, 2, 2)));
}

TEST_F(Maths, CovarianceDeterminant) {
  EXPECT_FLOAT_EQ(CovDet(T({{4}, {0, 9}})), float(std::log(36.0)));
  Console c = Capture([&] { EXPECT_EQ(CovDet(T({{0}, {0, 9}})), 0.0f); });
  // Searching backwards from position 0 can match only at the very start, so nothing may be
  // printed ahead of this error.
  EXPECT_EQ(c.err.rfind("  ERROR [+5220]  CovDet: [0.000000 ...] not invertible\n", 0), 0u);
  EXPECT_EQ(toolkitErrorFlag, 1);
}

TEST_F(Maths, Tri2MatFillsBothTriangles) {
  TriangularMatrix t = T({{1}, {2, 3}, {4, 5, 6}});
  Matrix m = CreateMatrix(&heap, 3, 3);
  Tri2Mat(t, m);
  const float want[3][3] = {{1, 2, 4}, {2, 3, 5}, {4, 5, 6}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(m[i][j], want[i - 1][j - 1]);

  Matrix wide = CreateMatrix(&heap, 3, 4);
  // Cleared first so that the zero in column 4 after the call shows that the extra column was not
  // written.
  ClearMatrix(wide);
  Console c = Capture([&] { Tri2Mat(t, wide); });
  EXPECT_NE(c.err.find("  ERROR [+5270]  Tri2Mat: target matrix not square 3 vs 4"), std::string::npos);
  EXPECT_EQ(wide[3][4], 0.0f);
  Matrix small = CreateMatrix(&heap, 2, 2);
  c = Capture([&] { Tri2Mat(t, small); });  // must stay inside the 2 x 2 target
  EXPECT_NE(c.err.find("Tri2Mat: sizes differ 3 vs 2"), std::string::npos);
  // The part that fits is still copied after the report: element [2][2] of the triangle is 3.
  EXPECT_EQ(small[2][2], 3.0f);
}

TEST_F(Maths, CopiesReportSizesAndStayInsideTheTarget) {
  Vector a = CreateVector(&heap, 4), b = CreateVector(&heap, 2);
  for (int i = 1; i <= 4; ++i) a[i] = float(i);
  Console c = Capture([&] { CopyVector(a, b); });
  EXPECT_NE(c.err.find("CopyVector: sizes differ 4 vs 2"), std::string::npos);
  EXPECT_EQ(b[2], 2.0f);
  // The target keeps its own length; only its two elements are filled, with 1 and 2.
  EXPECT_EQ(VectorLength(b), 2);

  Matrix m1 = M({{1, 2}, {3, 4}, {5, 6}}), m2 = M({{0, 0}, {0, 0}});
  c = Capture([&] { CopyMatrix(m1, m2); });
  EXPECT_NE(c.err.find("CopyMatrix: row sizes differ 3 vs 2"), std::string::npos);
  EXPECT_EQ(m2[2][2], 4.0f);

  IntVec i1 = NewIntVec(&heap, 3), i2 = NewIntVec(&heap, 3);
  for (int i = 1; i <= 3; ++i) i1[i] = i;
  CopyIntVec(i1, i2);
  EXPECT_EQ(i2[3], 3);
  ClearIntVec(i2);
  EXPECT_EQ(i2[3], 0);
  EXPECT_EQ(IntVecLength(i2), 3);
}

TEST_F(Maths, PseudoInverseDropsTinySingularValues) {
  DMatrix a = D({{1, 0}, {0, 1e-9}});
  DMatrix u = NewDMatrix(&heap, 2, 2), v = NewDMatrix(&heap, 2, 2), inv = NewDMatrix(&heap, 2, 2);
  DVector w = NewDVector(&heap, 2);
  InvSVD(a, u, w, v, inv);
  // The singular values are 1 and 1e-9. A plain inverse would hold 1e9 at [2][2]; the small value
  // is treated as zero instead, so that element comes out as 0.
  EXPECT_NEAR(inv[1][1], 1.0, 1e-12);
  EXPECT_NEAR(inv[1][2], 0.0, 1e-12);
  EXPECT_NEAR(inv[2][1], 0.0, 1e-12);
  EXPECT_NEAR(inv[2][2], 0.0, 1e-12);

  // A well-conditioned matrix: the pseudo-inverse is the inverse.
  a = D({{4, 7, 2}, {3, 6, 1}, {2, 5, 3}});
  u = NewDMatrix(&heap, 3, 3);
  v = NewDMatrix(&heap, 3, 3);
  inv = NewDMatrix(&heap, 3, 3);
  w = NewDVector(&heap, 3);
  InvSVD(a, u, w, v, inv);
  // Multiplies a by the result and expects the identity. This reads a after the call, so InvSVD
  // must leave its input unchanged.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double s = 0;
      for (int k = 1; k <= 3; ++k) s += a[i][k] * inv[k][j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
    }

  DMatrix rect = NewDMatrix(&heap, 2, 3);
  Console c = Capture([&] { InvSVD(rect, u, w, v, inv); });
  EXPECT_NE(c.err.find("InvSVD: Matrix inversion only for symmetric matrices!"), std::string::npos);

  // With HMATH TRACE the zeroed values are listed, and the list ends with a
  // line end even when it is empty.
  const std::string cfg = dir.path() + "/trace.cfg";
  FILE *f = std::fopen(cfg.c_str(), "w");
  std::fputs("HMATH: TRACE = 1\n", f);
  std::fclose(f);
  ASSERT_EQ(ReadConfigFile(cfg.c_str()), SUCCESS);
  // The module has to be initialised again after the file is read for the new trace level to take
  // effect.
  InitMathModule();
  u = NewDMatrix(&heap, 2, 2);
  v = NewDMatrix(&heap, 2, 2);
  inv = NewDMatrix(&heap, 2, 2);
  w = NewDVector(&heap, 2);
  // The dropped value is listed with its index, 2, and its size before it was zeroed.
  EXPECT_EQ(Capture([&] { InvSVD(D({{1, 0}, {0, 1e-9}}), u, w, v, inv); }).out, "2 (1.000000e-09) \n");
  EXPECT_EQ(Capture([&] { InvSVD(D({{2, 0}, {0, 3}}), u, w, v, inv); }).out, "\n");
  // Undoes the trace setting in the same order: first the shell state, then the maths module that
  // takes its settings from it.
  ResetShellState();
  InitMathModule();
}

TEST_F(Maths, SingularValueDecompositionReconstructs) {
  // a = uT diag(w) v, with orthogonal u and v, for square, tall and wide shapes.
  struct Shape {
    int m, n;
  };
  uint32_t x = 7;
  // A fixed seed makes the matrices the same on each run. The unsigned product wraps modulo 2^32,
  // the shift keeps the upper 24 bits, and dividing by 2^24 and subtracting 0.5 gives values from
  // -0.5 up to but not including 0.5.
  auto rnd = [&x] {
    x = x * 1664525u + 1013904223u;
    return double(x >> 8) / double(1u << 24) - 0.5;
  };
  for (Shape s : {Shape{1, 1}, Shape{4, 4}, Shape{6, 3}, Shape{3, 5}, Shape{13, 13}}) {
    SCOPED_TRACE(std::to_string(s.m) + "x" + std::to_string(s.n));
    DMatrix a = NewDMatrix(&heap, s.m, s.n);
    for (int i = 1; i <= s.m; ++i)
      for (int j = 1; j <= s.n; ++j) a[i][j] = rnd();
    // There are only as many singular values as the shorter side, while u and v stay square: a 6 x
    // 3 input gives three values, a 6 x 6 u and a 3 x 3 v.
    int k = std::min(s.m, s.n);
    DMatrix u = NewDMatrix(&heap, s.m, s.m), v = NewDMatrix(&heap, s.n, s.n);
    DVector w = NewDVector(&heap, k);
    SVD(a, u, v, w);
    for (int i = 1; i <= k; ++i) EXPECT_GE(w[i], 0.0);
    for (int i = 1; i <= s.m; ++i)
      for (int j = 1; j <= s.n; ++j) {
        double r = 0;
        // Singular vectors are the rows of u and v, hence the sum over the first index of both.
        for (int l = 1; l <= k; ++l) r += u[l][i] * w[l] * v[l][j];
        // The comparison uses a after the decomposition, so SVD must not overwrite its input.
        EXPECT_NEAR(r, a[i][j], 1e-12);
      }
    // Checks that the rows are orthonormal over the full square size. For 6 x 3 this covers rows 4
    // to 6 of u, which the reconstruction above never reads.
    for (DMatrix q : {u, v}) {
      int n = DMatrixRows(q);
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
          double d = 0;
          for (int l = 1; l <= n; ++l) d += q[i][l] * q[j][l];
          EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-12);
        }
    }
  }
}

TEST_F(Maths, SingularValuesOfKnownMatrices) {
  // Singular values 3 and 1 (of [[2 1] [1 2]]), and a rank-one matrix.
  DMatrix a = D({{2, 1}, {1, 2}});
  DMatrix u = NewDMatrix(&heap, 2, 2), v = NewDMatrix(&heap, 2, 2);
  DVector w = NewDVector(&heap, 2);
  SVD(a, u, v, w);
  std::vector<double> sv = {w[1], w[2]};
  // Sorted so that the test does not depend on the order in which the values are returned.
  std::sort(sv.begin(), sv.end());
  EXPECT_NEAR(sv[0], 1.0, 1e-14);
  EXPECT_NEAR(sv[1], 3.0, 1e-14);

  a = D({{1, 2}, {2, 4}});
  SVD(a, u, v, w);
  sv = {w[1], w[2]};
  std::sort(sv.begin(), sv.end());
  EXPECT_NEAR(sv[0], 0.0, 1e-14);
  // Row 2 is twice row 1, so one value is 0 and the other is the root of the sum of squares: 1 + 4
  // + 4 + 16 = 25, giving 5.
  EXPECT_NEAR(sv[1], 5.0, 1e-14);

  Console c = Capture([&] { SVD(nullptr, u, v, w); });
  EXPECT_NE(c.err.find("svd: Matrix A is null"), std::string::npos);
  c = Capture([&] { SVD(a, nullptr, v, w); });
  EXPECT_NE(c.err.find("SVD: The svd matrices and vector must be initialised b4 call"), std::string::npos);
}

TEST_F(Maths, LUDeterminantInverseAndCofactors) {
  Matrix m = M({{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}});
  // Expanding along row 1 gives 2 * (4 - 1) - 1 * 2 = 4.
  EXPECT_FLOAT_EQ(MatrixDeterminant(m), 4.0f);
  EXPECT_EQ(m[1][1], 2.0f);  // the argument is left alone
  Matrix inv = CreateMatrix(&heap, 3, 3);
  // Returns the determinant as well as filling inv. The elements are cofactors divided by it, for
  // example 3 / 4 = 0.75 at [1][1].
  EXPECT_FLOAT_EQ(InvertMatrix(m, inv), 4.0f);
  const float want[3][3] = {{0.75f, 0.5f, 0.25f}, {0.5f, 1.0f, 0.5f}, {0.25f, 0.5f, 0.75f}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(inv[i][j], want[i - 1][j - 1], 1e-6);

  // Cofactors of [[a b] [c d]] for row 1 are (d, -c), the result ad - bc.
  DMatrix d2 = D({{3, 5}, {7, 11}});
  DVector out = NewDVector(&heap, 2);
  EXPECT_NEAR(CofactorRow(d2, 1, out), 3 * 11 - 5 * 7, 1e-12);
  EXPECT_NEAR(out[1], 11, 1e-12);
  EXPECT_NEAR(out[2], -7, 1e-12);
  // Row 2 has cofactors (-5, 3), and 7 * -5 + 11 * 3 = -2, the same determinant as from row 1.
  EXPECT_NEAR(CofactorRow(d2, 2, out), -2, 1e-12);
  EXPECT_NEAR(out[1], -5, 1e-12);
  EXPECT_NEAR(out[2], 3, 1e-12);

  // LU solve in double.
  DMatrix lu = D({{1, 2}, {3, 4}});
  // Three entries for a system of two, because the row indices are stored from 1.
  int indx[3];
  double sign;
  // Replaces lu by its factors and records the row exchanges in indx. LUBackSolve needs both, so
  // the decomposition has to come first.
  ASSERT_TRUE(LUDecomposeD(lu, indx, &sign));
  DVector b = NewDVector(&heap, 2);
  b[1] = 5;
  b[2] = 11;
  // Overwrites the right-hand side with the solution: x = 1, y = 2 satisfies 1 + 4 = 5 and 3 + 8 =
  // 11.
  LUBackSolve(lu, indx, b);
  EXPECT_NEAR(b[1], 1.0, 1e-12);
  EXPECT_NEAR(b[2], 2.0, 1e-12);
}

TEST_F(Maths, SingularMatricesWarn) {
  Matrix m = M({{1, 2}, {0, 0}});
  int indx[3];
  float d;
  Console c = Capture([&] { EXPECT_FALSE(LUDecompose(m, indx, &d)); });
  // A singular matrix is a warning on standard output, not an error, so the error flag stays
  // clear.
  EXPECT_EQ(c.out, " WARNING [-1]  LUDecompose: Matrix is Singular in <Uninitialised>\n");
  EXPECT_EQ(m[1][1], 1.0f);
  EXPECT_EQ(m[1][2], 2.0f);  // unchanged
  EXPECT_EQ(toolkitErrorFlag, 0);

  // No row is zero here. Row 2 is twice row 1, so the zero pivot appears only during elimination.
  Matrix s = M({{1, 2}, {2, 4}});
  // The nines are markers: finding one afterwards shows that the inverse was not written.
  Matrix inv = M({{9, 9}, {9, 9}});
  c = Capture([&] {
    EXPECT_EQ(MatrixDeterminant(s), 0.0f);
    EXPECT_EQ(InvertMatrix(s, inv), 0.0f);
  });
  EXPECT_NE(c.out.find("LUDecompose: Matrix is Singular"), std::string::npos);
  EXPECT_EQ(inv[1][1], 9.0f);

  DMatrix ds = D({{0, 0}, {1, 1}});
  DVector out = NewDVector(&heap, 2);
  out[1] = 42;
  Capture([&] { EXPECT_EQ(CofactorRow(ds, 1, out), 0.0); });
  EXPECT_EQ(out[1], 42.0);
}

TEST_F(Maths, LinearTransformQuadraticForm) {
  Matrix a = M({{1, 2}, {0, 1}, {3, 0}});
  Matrix c = M({{2, 1}, {0, 3}});
  Matrix p = CreateMatrix(&heap, 3, 3);
  LinTranQuaProd(p, a, c);
  // p = a cT aT
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      float want = 0;
      for (int k = 1; k <= 2; ++k)
        for (int l = 1; l <= 2; ++l) want += a[i][k] * c[l][k] * a[j][l];
      // Only the lower triangle is computed from the formula; the upper one is its mirror. With
      // this non-symmetric c the two differ: the formula gives 7 at [2][1] and 6 at [1][2], and p
      // holds 7 in both places.
      EXPECT_FLOAT_EQ(p[i][j], (i >= j) ? want : p[j][i]);
    }
  EXPECT_EQ(p[1][2], p[2][1]);

  Matrix nonsquare = CreateMatrix(&heap, 2, 3);
  ClearMatrix(p);
  Console out = Capture([&] { LinTranQuaProd(p, a, nonsquare); });
  EXPECT_NE(out.err.find("  ERROR [+999]  HMath: LinTranQuaProd: Matrix C is not square!\n"), std::string::npos);
  EXPECT_EQ(p[1][1], 0.0f);
}

TEST_F(Maths, TriangularMatricesAsTextAndBinary) {
  TriangularMatrix t = T({{1}, {2, 3}, {4, 5, 6}});
  std::string f = dir.File("tri");
  FILE *fp = std::fopen(f.c_str(), "w");
  WriteTriangularMatrixValues(fp, t, FALSE);
  std::fclose(fp);
  // Each text line runs from the diagonal down one column, so the stored lower triangle is written
  // as the rows of an upper one: 1 2 4, then 3 5, then 6.
  EXPECT_EQ(TempDir::Read(f),
            " 1.000000e+00 2.000000e+00 4.000000e+00\n"
            " 3.000000e+00 5.000000e+00\n"
            " 6.000000e+00\n");

  InputSource src;
  ASSERT_EQ(InitSource(f.c_str(), &src, HNOFILTER), SUCCESS);
  TriangularMatrix back = NewTriangularMatrix(&heap, 3);
  ASSERT_TRUE(ReadTriangularMatrixValues(&src, back, FALSE));
  ReleaseSource(&src);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= i; ++j) EXPECT_EQ(back[i][j], t[i][j]);

  ASSERT_EQ(Shell({"p"}), SUCCESS);
  Matrix m = M({{1, 2}, {3, 4}});
  fp = std::fopen(f.c_str(), "wb");
  WriteMatrixValues(fp, m, TRUE);
  std::fclose(fp);
  // Four elements of four bytes each, with no header or size in front. The reader therefore needs
  // a target that already has the right shape.
  EXPECT_EQ(TempDir::Read(f).size(), 16u);
  ASSERT_EQ(InitSource(f.c_str(), &src, HNOFILTER), SUCCESS);
  Matrix mb = CreateMatrix(&heap, 2, 2);
  ASSERT_TRUE(ReadMatrixValues(&src, mb, TRUE));
  EXPECT_EQ(mb[2][1], 3.0f);
  // A matrix row serves as a vector here. The 16 bytes are used up, so the read must return false.
  EXPECT_FALSE(ReadVectorValues(&src, mb[1], TRUE));  // nothing left
  ReleaseSource(&src);
}

TEST_F(Maths, VectorTextAndDump) {
  std::string f = dir.File("v");
  FILE *fp = std::fopen(f.c_str(), "w");
  IntVec iv = NewIntVec(&heap, 2);
  iv[1] = 7;
  iv[2] = -1;
  WriteIntVecValues(fp, iv, FALSE);
  std::fclose(fp);
  EXPECT_EQ(TempDir::Read(f), " 7 -1\n");

  DVector d = NewDVector(&heap, 3);
  d[1] = 1;
  d[2] = 2.5;
  d[3] = -3;
  Console c = Capture([&] { DumpDVector("vals", d, 2); });
  // The limit of 2 cuts off the third element, and the dots mark that more follows.
  EXPECT_EQ(c.out, "vals\n       1.0000     2.5000 ...\n");
}

TEST_F(Maths, RandomNumbers) {
  SeedRandom(42);
  float first = RandomValue();
  SeedRandom(42);
  EXPECT_EQ(RandomValue(), first);
  for (int i = 0; i < 1000; ++i) {
    float r = RandomValue();
    // The range is half open: 0 may occur, 1 may not.
    EXPECT_GE(r, 0.0f);
    EXPECT_LT(r, 1.0f);
  }
}

TEST_F(Maths, DegenerateDecompositionsEnd) {
  DMatrix u = NewDMatrix(&heap, 3, 3), v = NewDMatrix(&heap, 3, 3);
  DVector w = NewDVector(&heap, 3);
  DMatrix zero = NewDMatrix(&heap, 3, 3);
  ClearDMatrix(zero);
  SVD(zero, u, v, w);
  // Exact zeros are expected, without a tolerance.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(w[i], 0.0);

  // A not-a-number never converges; the decomposition still returns.
  DMatrix bad = D({{1, 2, 3}, {4, std::nan(""), 6}, {7, 8, 9}});
  Console c = Capture([&] { SVD(bad, u, v, w); });
  // Giving up is reported as an error, and TearDown still checks that the scratch space was
  // released on this path.
  EXPECT_NE(c.err.find("BiSVD: no convergence"), std::string::npos);
}
