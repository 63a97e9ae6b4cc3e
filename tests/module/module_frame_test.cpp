// The module as the host first meets it: the exported records, the gauge
// table, the element-list routines, the callback frame and the handler's
// registration. Each test loads a fresh copy of the library.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "deckhost/session/module_library.h"
#include "tests/module/recording_panels.h"

namespace {

using deckhost::ModuleLibrary;

// The name and bitmap number expected of one gauge; the bitmap is compared with the resource_id of
// the gauge's first element.
struct GaugeRow {
    const char* name;
    uint32_t bitmap;
};
// Row order is slot order: the same index picks a row here and a header in the module's gauge
// table. The loops below count to a literal 4 and the terminator is looked for at slot 4, so a
// fifth row needs those numbers changed as well.
const GaugeRow kGauges[] = {
    {"SurGonflage", 1800},
    {"VideVite", 1900},
    {"AccelerationControl", 1910},
    {"ReglageCarburant", 1920},
};

class ModuleFrame : public ::testing::Test {
protected:
    // The call log belongs to the test program and not to the loaded module, so it outlives
    // module_ and would still hold the previous test's calls if it were not cleared here.
    void SetUp() override {
        module_ = std::make_unique<ModuleLibrary>(DECK_MODULE_PATH);
        recorded_panel_calls().clear();
    }

    // What the host does before it initialises the module.
    void import_services() { module_->import_table().panels = recording_panels(); }

    // Follows the table entry without a null check, so the slot must be one of the four filled
    // ones; slot 4 holds the null terminator.
    GAUGEHDR& gauge(int slot) { return *module_->linkage().gauge_table[slot]; }

    // googletest builds a new fixture object for every test, so this copy of the module goes when
    // the test ends. References from gauge() and linkage() point into it and must not be kept
    // longer.
    std::unique_ptr<ModuleLibrary> module_;
};

// Runs without import_services(), because the null panels pointer expected here is the state
// before the host fills the import table.
TEST_F(ModuleFrame, RecordsAtLoad) {
    const IMPORT_TABLE& imports = module_->import_table();
    EXPECT_EQ(imports.component_id, 0x0Fu);
    EXPECT_EQ(imports.panels, nullptr);
    EXPECT_EQ(imports.end_id, 0u);
    EXPECT_EQ(imports.end_address, 0u);

    const GAUGESLINKAGE& linkage = module_->linkage();
    EXPECT_EQ(linkage.module_id, 0x13u);
    EXPECT_NE(linkage.module_init, nullptr);
    EXPECT_NE(linkage.module_deinit, nullptr);
    EXPECT_EQ(linkage.flags, 0u);
    EXPECT_EQ(linkage.module_priority, 0u);
    EXPECT_EQ(linkage.module_version, 0x900u);
}

TEST_F(ModuleFrame, GaugeTableListsTheFourGaugesInOrderThenNull) {
    for (int slot = 0; slot < 4; ++slot) {
        // ASSERT rather than EXPECT: the next line dereferences this entry, so a null one has to
        // end the test instead of crashing it.
        ASSERT_NE(module_->linkage().gauge_table[slot], nullptr) << slot;
        EXPECT_STREQ(gauge(slot).gauge_name, kGauges[slot].name);
    }
    // The null after the last gauge is what lets a reader of the table find its end without a
    // count.
    EXPECT_EQ(module_->linkage().gauge_table[4], nullptr);
}

TEST_F(ModuleFrame, GaugeHeadersAndTheirElements) {
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(kGauges[slot].name);
        GAUGEHDR& header = gauge(slot);
        EXPECT_EQ(header.gauge_header_version, 800u);
        EXPECT_EQ(header.size_x_mm, 100u);
        EXPECT_EQ(header.size_y_mm, 0u);
        EXPECT_EQ(header.position_x, 0);
        EXPECT_EQ(header.position_y, 0);
        EXPECT_EQ(header.x_adjust, 0.0);
        EXPECT_EQ(header.y_adjust, 0.0);
        EXPECT_EQ(header.mouse_rect, nullptr);
        EXPECT_NE(header.gauge_callback, nullptr);
        EXPECT_EQ(header.user_data, 0u);
        EXPECT_EQ(header.parameters, nullptr);
        EXPECT_EQ(header.usage, nullptr);
        // A braced list in a range-for needs elements of one type. These five routines take no
        // argument and fit together; install and generate take one each, so they are checked
        // separately below.
        for (auto routine : {header.query_routine, header.initialize_routine,
                             header.update_routine, header.plot_routine, header.kill_routine}) {
            EXPECT_NE(routine, nullptr);
        }
        EXPECT_NE(header.install_routine, nullptr);
        EXPECT_NE(header.generate_routine, nullptr);

        // Guards the dereference on the next line, which takes the first element of the list.
        ASSERT_NE(header.elements_list, nullptr);
        const ELEMENT_HEADER& element = *header.elements_list[0];
        EXPECT_EQ(element.element_type, 0u);
        EXPECT_EQ(element.resource_id, kGauges[slot].bitmap);
        EXPECT_EQ(element.position_x, 9);
        EXPECT_EQ(element.position_y, 0);
        EXPECT_EQ(element.previous_position_x, 0);
        EXPECT_EQ(element.previous_position_y, 0);
        EXPECT_EQ(element.offset_x, 0);
        EXPECT_EQ(element.offset_y, 0);
        // The element must point back to the very header it was reached from, so a table that
        // crossed two gauges' elements would fail here even if the bitmaps matched.
        EXPECT_EQ(element.gauge_header, &header);
        EXPECT_EQ(element.previous_element, nullptr);
        EXPECT_EQ(element.next_element, nullptr);
        EXPECT_EQ(element.failure_records, nullptr);
        EXPECT_EQ(element.image_flags, 1u);
        EXPECT_EQ(element.special_instrumentation_flags, 0u);
        EXPECT_EQ(element.reserved, 0u);
        for (uint32_t word : element.host_storage) {
            EXPECT_EQ(word, 0u);
        }
    }
}

TEST_F(ModuleFrame, ElementListRoutinesForwardTheirOwnElement) {
    import_services();
    // A marker value, not a real handle. The recording service turns it back into an integer and
    // does not dereference it, so the same 0x5EED can be expected in the log.
    void* const handle = reinterpret_cast<void*>(uintptr_t{0x5EED});
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(kGauges[slot].name);
        GAUGEHDR& header = gauge(slot);
        ELEMENT_HEADER* element = header.elements_list[0];
        // Emptied for each gauge, so that the expected list holds just this slot's seven calls.
        recorded_panel_calls().clear();

        header.query_routine();
        header.install_routine(handle);
        header.initialize_routine();
        header.update_routine();
        // The top bit is set on purpose: where uintptr_t has 64 bits, a phase that was
        // sign-extended on its way would be logged as 0xFFFFFFFFFFFFFFFE and not match.
        header.generate_routine(0xFFFFFFFEu);
        header.plot_routine();
        header.kill_routine();

        const std::vector<PanelCall> expected = {
            {"element_list_query", element, 0},
            {"element_list_install", element, 0x5EED},
            {"element_list_initialize", element, 0},
            {"element_list_update", element, 0},
            {"element_list_generate", element, 0xFFFFFFFEu},
            {"element_list_plot", element, 0},
            {"element_list_kill", element, 0},
        };
        // Compares service, element address and argument in call order, so an extra call, a
        // swapped pair or another gauge's element all fail.
        EXPECT_EQ(recorded_panel_calls(), expected);
    }
}

TEST_F(ModuleFrame, NoServiceIsCalledBeforeInitialisation) {
    import_services();
    EXPECT_TRUE(recorded_panel_calls().empty());
    module_->linkage().module_init();
    // ASSERT, because the next line reads entry 0 and must not run on an empty log.
    ASSERT_EQ(recorded_panel_calls().size(), 1u);
    EXPECT_EQ(recorded_panel_calls()[0].service, "register_key_event_handler");
}

TEST_F(ModuleFrame, ShutdownRemovesTheVeryHandlerThatInitialisationRegistered) {
    import_services();
    module_->linkage().module_init();
    module_->linkage().module_deinit();
    const std::vector<PanelCall>& calls = recorded_panel_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].service, "register_key_event_handler");
    EXPECT_EQ(calls[1].service, "unregister_key_event_handler");
    EXPECT_NE(calls[0].subject, nullptr);
    // The subject is the handler's address, so this holds only if the same function is passed to
    // both services.
    EXPECT_EQ(calls[1].subject, calls[0].subject);
    EXPECT_EQ(calls[0].argument, 0u);
    EXPECT_EQ(calls[1].argument, 0u);
}

TEST_F(ModuleFrame, ServicesOtherThanConnectUpdateAndDisconnectChangeNothing) {
    import_services();
    module_->linkage().module_init();
    // Drops the registration logged by module_init(), so that the log can be expected to be empty
    // after the callbacks.
    recorded_panel_calls().clear();

    // The records the host can see, before and after.
    auto snapshot = [&] {
        // Copies the raw bytes of the linkage, the import table and each gauge's header and first
        // element. Padding is included, which does no harm because the same objects are read both
        // times.
        std::vector<unsigned char> bytes;
        auto append = [&](const void* p, size_t n) {
            auto* b = static_cast<const unsigned char*>(p);
            bytes.insert(bytes.end(), b, b + n);
        };
        append(&module_->linkage(), sizeof(GAUGESLINKAGE));
        append(&module_->import_table(), sizeof(IMPORT_TABLE));
        for (int slot = 0; slot < 4; ++slot) {
            append(&gauge(slot), sizeof(GAUGEHDR));
            append(gauge(slot).elements_list[0], sizeof(ELEMENT_HEADER));
        }
        return bytes;
    };
    const auto before = snapshot();
    // Leaves out 6, 14 and 15 and takes their neighbours, some larger numbers and both 32-bit
    // limits. With four gauges the 19 values make 76 callback calls.
    const int32_t other_services[] = {INT32_MIN, -1, 0, 1, 2, 3, 4, 5, 7, 8, 9,
                                      10,        11, 12, 13, 16, 17, 100, INT32_MAX};
    for (int slot = 0; slot < 4; ++slot) {
        for (int32_t service : other_services) {
            gauge(slot).gauge_callback(&gauge(slot), service, 0xDEADBEEF);
        }
    }
    EXPECT_TRUE(recorded_panel_calls().empty());
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ModuleFrame, EverySessionStartsFromAFreshCopy) {
    import_services();
    // Loaded while the first copy is still in use and already has its panels pointer set. A shared
    // image would show the same linkage address and a non-null pointer.
    ModuleLibrary second(DECK_MODULE_PATH);
    EXPECT_NE(&second.linkage(), &module_->linkage());
    EXPECT_EQ(second.import_table().panels, nullptr);
}

}  // namespace
