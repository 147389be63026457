// Programs run from the build tree below the build folder (tests, benchmarks) find
// the modules there; see program_module_dirs().
extern "C" {
const char* vantrel_build_module_dir = VANTREL_MODULE_DIR;
}
