// deckhost's Windows platform seam with the real loader: every load of the
// module is a fresh image, the module imports no allocator (its import table
// is left as the loader bound it), and a DLL that does allocate is counted,
// only while its code runs as module code. allocating_library.dll and
// deckgauge.dll must lie beside this program.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "deckhost/platform/allocation_count.h"
#include "deckhost/platform/private_library.h"
#include "deckhost/platform/process.h"
#include "deckhost/session/module_library.h"

namespace {

namespace fs = std::filesystem;
using namespace deckhost;

fs::path beside_this_program(const char* name) {
    return executable_path().parent_path() / name;
}

using AllocatingCopy = void*(__cdecl*)(const char*, size_t);

TEST(WindowsModuleLoading, EveryLoadIsAFreshImageWhoseCopyGoesAtUnload) {
    fs::path first_copy;
    {
        const ModuleLibrary first(beside_this_program("deckgauge.dll"));
        const ModuleLibrary second(beside_this_program("deckgauge.dll"));
        EXPECT_NE(first.handle(), second.handle());
        EXPECT_NE(&first.linkage(), &second.linkage());
        EXPECT_NE(first.find_gauge("VideVite"), nullptr);
        char path[MAX_PATH] = {};
        GetModuleFileNameA(static_cast<HMODULE>(first.handle()), path, MAX_PATH);
        first_copy = path;
        EXPECT_NE(first_copy.parent_path(), beside_this_program("deckgauge.dll").parent_path());
        EXPECT_TRUE(fs::exists(first_copy));
    }
    EXPECT_FALSE(fs::exists(first_copy));
    EXPECT_FALSE(fs::exists(first_copy.parent_path()));
}

TEST(WindowsModuleLoading, AMissingLibraryIsAnErrorThatNamesIt) {
    try {
        const ModuleLibrary missing(beside_this_program("no-such-module.dll"));
        FAIL() << "loaded a library that does not exist";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("module library not found"), std::string::npos);
    }
}

TEST(WindowsAllocationCount, TheModuleImportsNoAllocatorToCount) {
    const uint64_t start = module_allocation_count();
    const ModuleLibrary module(beside_this_program("deckgauge.dll"));
    {
        ModuleCallScope module_code;
        void* block = std::malloc(32);  // deckhost's own: not through the module's table
        std::free(block);
    }
    EXPECT_EQ(module_allocation_count(), start);
}

TEST(WindowsAllocationCount, CountsADllsAllocationsWhileItsCodeRuns) {
    const PrivateLibrary library(beside_this_program("allocating_library.dll"));
    count_allocations_of(library.handle());
    count_allocations_of(library.handle());  // a second patch changes nothing
    const auto copy = reinterpret_cast<AllocatingCopy>(library.symbol("allocating_copy"));
    ASSERT_NE(copy, nullptr);

    const uint64_t start = module_allocation_count();
    void* outside = copy("abc", 4);  // not module code: not counted
    EXPECT_EQ(module_allocation_count(), start);
    void* inside = nullptr;
    {
        ModuleCallScope module_code;
        inside = copy("abc", 4);
        {
            HostServiceScope service;
            std::free(copy("abc", 4));
        }
    }
    EXPECT_EQ(module_allocation_count(), start + 1);
    ASSERT_NE(inside, nullptr);
    EXPECT_STREQ(static_cast<const char*>(inside), "abc");
    std::free(outside);
    std::free(inside);
}

}  // namespace
