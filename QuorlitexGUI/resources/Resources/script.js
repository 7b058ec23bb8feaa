// Foldable rows of the report's tables: the "Show" link opens the row, "Hide" closes it.
function show(name) {
	document.getElementById(name + '_show').style.display = 'none';
	document.getElementById(name + '_close').style.display = 'inline';
	document.getElementById(name).style.display = 'table-row';
}

function hide(name) {
	document.getElementById(name + '_show').style.display = 'inline';
	document.getElementById(name + '_close').style.display = 'none';
	document.getElementById(name).style.display = 'none';
}
