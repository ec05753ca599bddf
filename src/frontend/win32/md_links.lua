-- pandoc filter of the Windows documentation: a link to another page of
-- it (name.md, name.md#part) goes to that page's HTML.
function Link(link)
  link.target = link.target:gsub("%.md$", ".html"):gsub("%.md#", ".html#")
  return link
end
