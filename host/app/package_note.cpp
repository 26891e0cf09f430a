// The program's name and version in its own file, as the ".note.package" ELF
// note that package and crash-report tools read (readelf -n shows it).
// Keep the version in step with app_config.h and the project's version.
asm(R"(
  .pushsection .note.package, "a", @note
  .balign 4
  .long 4
  .long 2f - 1f
  .long 0xcafe1a7e
  .asciz "FDO"
1:
  .asciz "{\"type\":\"app\",\"name\":\"Quorvantile\",\"version\":\"0.6.0\",\"description\":\"Lossless cell-based CSV editor\"}"
2:
  .balign 4
  .popsection
)");
