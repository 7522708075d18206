# Thin entry points; the work is done by the scripts in scripts/.
.PHONY: setup build run test bench

setup:
	scripts/setup

build: setup
	scripts/build

run: build
	scripts/run

test:
	scripts/test

bench: build
	scripts/bench
