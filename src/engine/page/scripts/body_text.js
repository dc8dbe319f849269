// The body's text alone, as the engine shows it (innerText), read in our
// own world: what the default output prints, with none of the document's
// facts that only records and retries need.
function () {
  const body = document.body;
  return { text: body ? body.innerText : null };
}
