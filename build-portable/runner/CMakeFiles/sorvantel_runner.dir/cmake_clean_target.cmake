file(REMOVE_RECURSE
  "libsorvantel_runner.a"
)
