// Codebooks and the nearest-entry search.
#include <gtest/gtest.h>

#include "test_hparm_support.h"

using namespace frontend;

namespace {

// Vectors, streams and codebook fields count from 1, so entry 0 of each array is filler. Returns
// the index stored with the winning entry, not its place in the table; -1 would mean GetVQ set
// nothing.
short Nearest(Toolkit& tk, VQTable t, float x, float y) {
  Vector v = CreateVector(&tk.heap, 2);
  v[1] = x;
  v[2] = y;
  Vector fv[SMAX] = {nullptr, v, nullptr, nullptr, nullptr};
  short idx[SMAX] = {0, -1, -1, -1, -1};
  GetVQ(t, 1, fv, idx);
  return idx[1];
}

}  // namespace

TEST(VectorQuantisation, LinearCodebookKeepsTheFirstOfEqualEntries) {
  Toolkit tk;
  // Entries along the right links: 1 (0,0), 2 (2,0), 3 (-2,0).
  WriteText(tk.Path("lin.vq"), "7 0 5 3 1 2\n1 10 1 0 2 0 0\n1 20 2 0 3 2 0\n1 30 3 0 0 -2 0\n");
  VQTable t = LoadVQTab(tk.Path("lin.vq").c_str(), 7);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->numNodes, 3);
  // The point is at distance 1 from both (0,0) and (2,0), so a later entry must be strictly nearer
  // to win.
  EXPECT_EQ(Nearest(tk, t, 1.0f, 0.0f), 10);  // equally near entries 1 and 2
  EXPECT_EQ(Nearest(tk, t, 1.5f, 0.0f), 20);
  EXPECT_EQ(Nearest(tk, t, -5.0f, 1.0f), 30);
  // A table is read once: the file is no longer needed.
  std::filesystem::remove(tk.Path("lin.vq"));
  // Gives back the same table although the file is gone. A magic of 0 accepts whatever the table
  // has, while the 8 below is reported.
  EXPECT_EQ(LoadVQTab(tk.Path("lin.vq").c_str(), 0), t);
  EXPECT_EQ(toolkitErrorFlag, 0);
  testing::internal::CaptureStderr();
  LoadVQTab(tk.Path("lin.vq").c_str(), 8);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("has magic=7 but new magic=8"), std::string::npos);
}

TEST(VectorQuantisation, BinaryTreeGoesLeftOnATie) {
  Toolkit tk;
  WriteText(tk.Path("tree.vq"), "0 1 5 3 1 2\n1 0 1 2 3 0 0\n1 1 2 0 0 -1 0\n1 2 3 0 0 1 0\n");
  VQTable t = LoadVQTab(tk.Path("tree.vq").c_str(), 0);
  ASSERT_NE(t, nullptr);
  // The leaves are (-1,0) on the left and (1,0) on the right. This point has squared distance 26
  // to both; the next has 1.21 and 0.81 and goes right.
  EXPECT_EQ(Nearest(tk, t, 0.0f, 5.0f), 1);
  EXPECT_EQ(Nearest(tk, t, 0.1f, 0.0f), 2);
}

TEST(VectorQuantisation, CovarianceScoresAndErrors) {
  Toolkit tk;
  WriteText(tk.Path("diag.vq"), "0 0 1 1 1 2\n1 4 1 0 0 1 1 4 0.25\n");
  VQTable t = LoadVQTab(tk.Path("diag.vq").c_str(), 0);
  ASSERT_NE(t, nullptr);
  Vector v = CreateVector(&tk.heap, 2);
  v[1] = 2;
  v[2] = 3;
  // The inverse variances 4 and 0.25 have logs that cancel, leaving 2 log(2 pi), about 3.676.
  double gconst = 2 * std::log(2 * 3.14159265358979) - std::log(4.0) - std::log(0.25);
  // The mean is (1,1), so the weighted squares are 4 and 1 and the score is about 8.676.
  EXPECT_NEAR(VQNodeScore(t->tree[1], v, 2, VQ_INVDIAG), 4 * 1 + 0.25 * 4 + gconst, 1e-5);
  Vector wide = CreateVector(&tk.heap, 3);
  Vector fv[SMAX] = {nullptr, wide, nullptr, nullptr, nullptr};
  short idx[SMAX] = {0, -1, -1, -1, -1};
  testing::internal::CaptureStderr();
  GetVQ(t, 1, fv, idx);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("GetVQ: stream 1 width incompatible"), std::string::npos);
  // The refused vector leaves the index as the caller set it.
  EXPECT_EQ(idx[1], -1);
  testing::internal::CaptureStderr();
  WriteText(tk.Path("bad.vq"), "0 0 3 1 1 2\n");
  EXPECT_EQ(LoadVQTab(tk.Path("bad.vq").c_str(), 0), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("CKCheck: bad covkind 3"), std::string::npos);
  testing::internal::CaptureStderr();
  WriteText(tk.Path("short.vq"), "0 0 5 2 1 2\n1 4 1 0 2 1\n");
  // The row ends after one of the two mean values its header promises.
  LoadVQTab(tk.Path("short.vq").c_str(), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("GetNode: cannot read mean vector"), std::string::npos);
}
