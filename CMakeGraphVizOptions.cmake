# What `cmake --graphviz=FILE` draws for this project: the libraries and
# programs and the links between them, without the test and benchmark
# programs and without the system's libraries.
#   cmake -S . -B build-graph --graphviz=build-graph/layers.dot
#   dot -Tpng build-graph/layers.dot -o layers.png
set(GRAPHVIZ_GRAPH_NAME "plume layers")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "_test$" "_tests$" "_bench$" "_runner$" "^test_support$" "_fake_model$" "^GTest::" "^benchmark::"
    "fuzz" "^empty_process" "^program_timer$" "^plume_native_sweep$")
