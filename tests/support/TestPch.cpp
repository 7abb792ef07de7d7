// The program that compiles the test programs' precompiled header; it runs no tests.
