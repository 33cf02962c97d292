/*
 * Prints the library version and exits with 0 only if starting an all-zero handle gives
 * TVK_BAD_ARGUMENT.
 */
#include <stdio.h>
#include <tarvek/jpeg_engine.h>
#include <tarvek/vistelo.h>

int main(void) {
  tarvek_Vistelo handle = {0};
  puts(tarvek_Vistelo_getVersion());
  return tarvek_Vistelo_start(&handle) != TVK_BAD_ARGUMENT;
}
