-- 5000 files removed: the first argument and a number, 0 to 4999.
local prefix = arg[1]
local ok
for i = 0, 4999 do
  local name = prefix .. i
  ok = os.remove(name)
end
print(ok and "true" or "false")
