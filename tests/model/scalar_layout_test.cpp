/*
 * Checks TScalarLayout and TScalarValues. A layout is an ordered run of quantities grown from a
 * record set's empty root layout. TScalarValues pairs one layout with one double per quantity.
 * appended returns the same object for the same set and the same run, so layouts compare by
 * pointer. A tree that has reached kMaxLayouts returns null for any run it has not made. The tests
 * grow one tree from several threads, and append, copy, retain and assign values against layouts.
 */
#include "model/scalar_layout.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "model/record_quantity.h"
#include "model/record_set.h"
#include "model/scalar_values.h"

namespace ostra {
namespace {

// Appends each quantity in turn from the set's root, so equal lists on one set give the same
// pointer.
const TScalarLayout* layoutOf(const TRecordSet& set, const std::vector<TRecordQuantity*>& quantities) {
  const TScalarLayout* layout = set.emptyScalarLayout();
  for (TRecordQuantity* quantity : quantities) layout = layout->appended(quantity);
  return layout;
}

TEST(ScalarLayoutTest, EqualRunsOfQuantitiesShareOneLayoutPerSet) {
  TRecordSet imported;
  TRecordSet synchronised;
  TRecordQuantity lat;
  TRecordQuantity lon;
  const TScalarLayout* latLon = layoutOf(imported, {&lat, &lon});
  ASSERT_EQ(latLon->size(), 2u);
  EXPECT_EQ(latLon->quantity(0), &lat);
  EXPECT_EQ(latLon->quantity(1), &lon);
  EXPECT_EQ(latLon->dSet(), &imported);
  // Every layout remembers its root, the empty layout of its set, which has size 0.
  EXPECT_EQ(latLon->root(), imported.emptyScalarLayout());
  EXPECT_EQ(imported.emptyScalarLayout()->size(), 0u);

  // Order, length and set all count: reversing, repeating a quantity or starting from another
  // set's root gives a different layout.
  EXPECT_EQ(layoutOf(imported, {&lat, &lon}), latLon);
  EXPECT_NE(layoutOf(imported, {&lon, &lat}), latLon);
  EXPECT_NE(layoutOf(imported, {&lat, &lon, &lat}), latLon);
  EXPECT_NE(layoutOf(synchronised, {&lat, &lon}), latLon);
  EXPECT_EQ(layoutOf(synchronised, {&lat, &lon})->dSet(), &synchronised);
}

// Lines whose members come in ever new orders must not grow a tree without
// end: once full, it finds the layouts it has and makes no more.
TEST(ScalarLayoutTest, AFullTreeFindsItsLayoutsAndMakesNoMore) {
  TRecordSet set;
  // One quantity more than the tree may hold layouts for.
  std::vector<TRecordQuantity> quantities(TScalarLayout::kMaxLayouts + 1);
  const TScalarLayout* root = set.emptyScalarLayout();
  // Each of these first-level runs is new, so each adds one layout until the limit is reached.
  for (size_t i = 0; i < TScalarLayout::kMaxLayouts; ++i) ASSERT_NE(root->appended(&quantities[i]), nullptr);
  // Past the limit a new run gives null, even one step below a layout that exists. A run made
  // before is still found.
  EXPECT_EQ(root->appended(&quantities.back()), nullptr);
  EXPECT_EQ(root->appended(&quantities[0])->appended(&quantities[1]), nullptr);
  EXPECT_EQ(root->appended(&quantities[7])->quantity(0), &quantities[7]);
}

// Import threads and the run's thread grow one set's layouts at once: every
// thread must get the one layout of a run, whichever made it.
TEST(ScalarLayoutTest, ThreadsGrowingOneTreeGetTheSameLayouts) {
  TRecordSet set;
  std::vector<TRecordQuantity> quantities(12);
  constexpr int kThreads = 4;
  std::vector<std::vector<const TScalarLayout*>> found(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (size_t first = 0; first < quantities.size(); ++first) {
        const TScalarLayout* layout = set.emptyScalarLayout();
        for (size_t i = first; i < quantities.size(); ++i) {
          // The index is i for threads 0 and 2 and i*2 mod 12 for threads 1 and 3. So each pair
          // asks for the same runs in the same order and must get equal pointers, whichever thread
          // created them.
          layout = layout->appended(&quantities[(i * (t % 2 + 1)) % quantities.size()]);
          found[t].push_back(layout);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(found[0], found[2]);
  EXPECT_EQ(found[1], found[3]);
}

TEST(ScalarValuesTest, ValuesFollowTheirLayoutThroughGrowthCopiesAndRetention) {
  TRecordSet set;
  std::vector<TRecordQuantity> quantities(40);
  TScalarValues values;
  EXPECT_TRUE(values.empty());
  const TScalarLayout* layout = set.emptyScalarLayout();
  for (size_t i = 0; i < quantities.size(); ++i) {
    layout = layout->appended(&quantities[i]);
    // Each value is appended with the layout that now ends in its quantity, so value i is 0.5*i.
    // For example, value 3 is 1.5.
    values.append(layout, 0.5 * static_cast<double>(i));
  }
  ASSERT_EQ(values.size(), quantities.size());
  EXPECT_EQ(values.layout(), layout);
  // Copied before the retains below, the copy must keep all 40 values after the original shrinks.
  const TScalarValues copy(values);
  for (size_t i = 0; i < quantities.size(); ++i) {
    EXPECT_EQ(values.value(i), 0.5 * static_cast<double>(i));
    EXPECT_EQ(copy.value(i), values.value(i));
  }

  const TScalarLayout* odd = set.emptyScalarLayout();
  for (size_t i = 1; i < quantities.size(); i += 2) odd = odd->appended(&quantities[i]);
  // retain keeps the values whose index passes the test and takes the layout of the odd
  // quantities. 20 values remain, and value i is the old value 2i+1, so value 0 is 0.5 and value 1
  // is 1.5.
  values.retain(odd, [](size_t i) { return i % 2 == 1; });
  ASSERT_EQ(values.size(), quantities.size() / 2);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values.value(i), 0.5 * static_cast<double>(2 * i + 1));
  // Keeping none with the empty layout empties the values, while the copy still holds 40.
  values.retain(set.emptyScalarLayout(), [](size_t) { return false; });
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(copy.size(), quantities.size());

  const double two[] = {1.25, -3};
  // assign replaces all values with the array, matched to a two-quantity layout.
  values.assign(layoutOf(set, {&quantities[3], &quantities[5]}), two);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values.value(1), -3);
}

}  // namespace
}  // namespace ostra
