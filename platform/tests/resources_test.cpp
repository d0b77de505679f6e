/*
 * Checks resource lookup in a static table that plat::ResourceModuleOf turns into a module handle.
 * Entries match on an integer id and on a type name compared without regard to case. Any miss
 * yields null from FindResourceW and LoadResource, or 0 from SizeofResource.
 */
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/resources.h"

namespace {
const BYTE kOne[3] = {1, 2, 3};
const BYTE kTwo[1] = {9};
const RESOURCE_ENTRY kEntries[] = {
    {u"DAT", 7, 2052, kOne, sizeof kOne},
    {u"Picture", 7, 1033, kTwo, sizeof kTwo},
};
// The count of 2 tells the lookup how many entries to scan.
const RESOURCE_TABLE kTable = {RESOURCE_TABLE_MAGIC, kEntries, 2};
}  // namespace

TEST(Resources, LookupByIdAndTypeName) {
  HMODULE m = plat::ResourceModuleOf(&kTable);
  // The type "dat" matches the entry's "DAT", so type names ignore case.
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(7), u"dat");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SizeofResource(m, r), 3u);
  // LockResource on the loaded resource gives the entry's own bytes, so the third byte is kOne's
  // 3.
  auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(m, r)));
  EXPECT_EQ(bytes[2], 3);
  r = FindResourceW(m, MAKEINTRESOURCEW(7), u"PICTURE");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SizeofResource(m, r), 1u);
}

TEST(Resources, Misses) {
  HMODULE m = plat::ResourceModuleOf(&kTable);
  EXPECT_EQ(FindResourceW(m, MAKEINTRESOURCEW(8), u"DAT"), nullptr);
  // A shorter type name does not match, because the whole name is compared.
  EXPECT_EQ(FindResourceW(m, MAKEINTRESOURCEW(7), u"DA"), nullptr);
  EXPECT_EQ(FindResourceW(m, u"name", u"DAT"), nullptr);  // string names are not kept
  // An integer resource type such as RT_DIALOG does not match a string-typed entry.
  EXPECT_EQ(FindResourceW(m, MAKEINTRESOURCEW(7), RT_DIALOG), nullptr);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(7), u"DAT"), nullptr);
  const RESOURCE_TABLE empty = {RESOURCE_TABLE_MAGIC, nullptr, 0};
  // A table with no entries finds nothing.
  EXPECT_EQ(FindResourceW(plat::ResourceModuleOf(&empty), MAKEINTRESOURCEW(7), u"DAT"), nullptr);
  EXPECT_EQ(LoadResource(m, nullptr), nullptr);
  EXPECT_EQ(SizeofResource(m, nullptr), 0u);
  int notATable = 0;
  // A module value that was not produced by ResourceModuleOf yields null.
  EXPECT_EQ(FindResourceW(&notATable, MAKEINTRESOURCEW(7), u"DAT"), nullptr);
}
