# make demo   install what is missing, build both presets, then show the player's path: publish a demo client,
#             serve it, let launcher.exe under Wine update an old copy and start the game (screenshots in build/demo/screenshots)
# make test   install what is missing, build both presets, run every test (and the threaded ones under ThreadSanitizer,
#             and the fuzzing harnesses for 10 s each), then list the tests that were skipped
# make bench  run the benchmarks (native)
.PHONY: setup native windows demo test test-native test-windows test-tsan bench clean

setup:
	bash scripts/setup.sh

native: setup
	cmake --preset native
	cmake --build --preset native

windows: setup
	cmake --preset windows
	cmake --build --preset windows

test-native: native windows
	ctest --preset native --output-junit junit.xml

test-windows: windows
	ctest --preset windows --output-junit junit.xml

# The update chain's and the HTTP adapter's tests under ThreadSanitizer (address
# space randomisation off: the sanitizer's fixed layout needs it on new kernels).
test-tsan: setup
	cmake --preset native-tsan
	cmake --build --preset native-tsan
	TSAN_OPTIONS=halt_on_error=1 setarch -R build/tsan/bin/unit_tests --gtest_filter='UpdateChain.*:FetchAhead.*:StartUp.*:SignedUpdate.*:HashPipeline.*:InflateFile.OnlyTheSigned*:NewsFetch.*:DeltaUpdate.*:PauseUpdate.*:Sync.*:TransferThreads.*:KeptJob.*'
	TSAN_OPTIONS=halt_on_error=1 setarch -R build/tsan/bin/native_adapter_tests

# The fuzzing harnesses, each for a short while (make fuzz runs them longer).
.PHONY: test-fuzz
test-fuzz: setup
	bash scripts/fuzz.sh 10

# Last, the tests either ctest run skipped, with their reasons.
test: test-native test-windows test-tsan test-fuzz
	@/usr/bin/python3 scripts/skipped_tests.py build/native/junit.xml build/windows/junit.xml

demo: native windows
	/usr/bin/python3 scripts/demo.py build/windows build/native/bin build/demo

bench: native
	build/native/bin/crc32_bench --benchmark_counters_tabular=true
	build/native/bin/chunker_bench --benchmark_counters_tabular=true

clean:
	rm -rf build/native build/windows

# make bench-publish  launcher-tool publish on a generated 500 MB client, beside single-threaded zlib -9
.PHONY: bench-publish
bench-publish: native
	bash bench/publish_bench.sh build/native/bin/launcher-tool

# make bench-update  launcher-tool update: checking a current 1 GB client beside cat, downloading 500 MB
# from nginx beside curl + inflate, and the peak memory of a 1 GB file
.PHONY: bench-update
bench-update: native
	bash bench/update_bench.sh all build/native/bin/launcher-tool

# make bench-signed  launcher-tool update of a signed 500 MB site from nginx, with and without --public-key
.PHONY: bench-signed
bench-signed: native
	bash bench/update_bench.sh signed build/native/bin/launcher-tool

# make bench-latency  launcher-tool update through a relay adding 25 ms each way (50 ms round trip):
# 300 files of 20 KB and 2,000 files / 500 MB into an empty client, beside curl with 8 parallel transfers
.PHONY: bench-latency
bench-latency: native
	bash bench/latency_bench.sh all build/native/bin/launcher-tool

# make bench-delta  delta updates of a 256 MiB archive-like file after five kinds of edits, through a relay
# adding a 50 ms round trip, beside whole-file updates, fixed 1 MiB blocks and zstd --patch-from
.PHONY: bench-delta
bench-delta: native
	/usr/bin/python3 bench/delta_bench.py build/native/bin

# make bench-limit  launcher-tool update --limit-rate (six transfers sharing the cap) beside curl --limit-rate,
# through the relay at caps of 200 KB/s and 2 MB/s: average rate, error against the cap, the largest 1 s window
.PHONY: bench-limit
bench-limit: native
	/usr/bin/python3 bench/limit_bench.py build/native/bin

# make bench-picture  the window's picture shrink (150% to 125%, 200% to 175%) beside Pillow and ImageMagick
.PHONY: bench-picture
bench-picture: native
	/usr/bin/python3 bench/picture_resize_bench.py build/native/bin

# make bench-installer  the web installer's size beside launcher.exe zipped; an offline installer of a
# 300 MB client: its build beside zip -9, its silent install under Wine beside unzipping natively
.PHONY: bench-installer
bench-installer: native windows
	/usr/bin/python3 bench/installer_bench.py build/native/bin build/windows/bin

# make screenshot  docs/screenshot.png: launcher.exe under Wine after an update; docs/screenshot@200.png
# the same on a screen of 200%
.PHONY: screenshot
screenshot: native windows
	/usr/bin/python3 scripts/screenshot.py build/windows build/native/bin docs/screenshot.png
	/usr/bin/python3 scripts/screenshot.py build/windows build/native/bin docs/screenshot@200.png 192

# make bench-ui  how long the main window takes to answer while an update of 300 files runs (Wine)
.PHONY: bench-ui
bench-ui: native windows
	/usr/bin/python3 bench/ui_latency.py build/windows build/native/bin

# make bench-wine-update  launcher.exe under Wine fetching 300 files of 50 KB, beside a plain WinHTTP loop in
# the same prefix; and both through the 25 ms relay, beside the native launcher-tool update
.PHONY: bench-wine-update
bench-wine-update: native windows
	/usr/bin/python3 bench/wine_update_bench.py build/windows build/native/bin

# make bench-close  launcher.exe under Wine from Esc, and from Fechar clicked, to the end of its process
# (median of five), beside Wine's notepad closed the same way
.PHONY: bench-close
bench-close: native windows
	/usr/bin/python3 bench/close_bench.py build/windows build/native/bin

# make fuzz  build the libFuzzer harnesses of fuzz/ with clang 14 and run each for 60 s (build/fuzz)
.PHONY: fuzz
fuzz: setup
	bash scripts/fuzz.sh
